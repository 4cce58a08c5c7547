/*
 * Runs a DirectShow camera as a camera_device. openDevice creates the filter graph and binds the
 * first matching video input device as the source filter. It sets that filter's mode, connects
 * source, sample grabber and null renderer, runs the graph and readies delivery. The grabber
 * accepts only 24-bit RGB and calls back into this object, which holds one sample at a time in
 * held_sample_. takeFrame returns that sample's bytes directly or, when scaled_ is set, a copy
 * scaled into picture_, and returnFrame releases the sample. Every failure after the graph objects
 * exist ends in releaseGraph.
 */
#include "capture/dshow/capture_device_dshow.h"

#include <olectl.h>

#include "capture/device_catalogue.h"
#include "capture/dshow/device_enumeration.h"
#include "capture/dshow/media_type.h"
#include "capture/mode_choice.h"
#include "logging/log_handler.h"

namespace livecam {
namespace {

// The number of buffers configureGrabber gives the grabber's input allocator.
constexpr long grabber_buffer_count = 5;

// To the host's log handler, or to standard error without one.
void report(const std::string& line) {
    log_or_print(LIVECAM_LOG_ERROR, line);
}

// A filter's first pin of the given direction, in the filter's own pin order.
com_ptr<IPin> firstPin(IBaseFilter& filter, PIN_DIRECTION direction) {
    com_ptr<IEnumPins> pins;
    if (FAILED(filter.EnumPins(pins.put()))) return {};
    com_ptr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_INFO info{};
        // A pin whose information cannot be read is skipped.
        if (FAILED(pin->QueryPinInfo(&info))) continue;
        // QueryPinInfo returns the owning filter with an added reference, which is released here
        // so that the filter is not kept alive.
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == direction) return pin;
    }
    return {};
}

// The first of the pin's modes of exactly the requested size, its frame interval set from
// the requested rate when that is positive; null when no mode has that size.
media_type_ptr negotiateCameraFormat(const VideoManInputFormat& requested, IPin& pin) {
    com_ptr<IEnumMediaTypes> types;
    if (FAILED(pin.EnumMediaTypes(types.put()))) return nullptr;
    types->Reset();
    AM_MEDIA_TYPE* next = nullptr;
    while (types->Next(1, &next, nullptr) == S_OK) {
        // The wrapper frees every enumerated type, whether it is returned or skipped.
        media_type_ptr type(next);
        VIDEOINFOHEADER* info = videoInfo(*type);
        // Types without a VIDEOINFOHEADER are skipped.
        if (info == nullptr) continue;
        // The interval is written into each candidate before the size test, so the returned type
        // carries the requested rate.
        if (requested.fps > 0) info->AvgTimePerFrame = frame_interval_for(requested.fps);
        // Any subtype will do: the converters that Connect inserts make it 24-bit RGB.
        if (info->bmiHeader.biWidth == requested.width &&
            info->bmiHeader.biHeight == requested.height)
            return type;
    }
    return nullptr;
}

// The modal dialog in which the user picks one of the pin's modes.
HRESULT showFormatDialog(IPin& pin) {
    com_ptr<ISpecifyPropertyPages> pages;
    HRESULT result = pin.QueryInterface(IID_ISpecifyPropertyPages, pages.put_void());
    if (FAILED(result)) return result;
    CAUUID page_ids{};
    result = pages->GetPages(&page_ids);
    if (FAILED(result)) return result;
    IUnknown* objects[] = {&pin};
    result = OleCreatePropertyFrame(nullptr, 0, 0, L"Property Sheet", 1, objects, page_ids.cElems,
                                    page_ids.pElems, 0, 0, nullptr);
    // GetPages allocates the page list with the COM task allocator; it is freed whatever the
    // dialog returned.
    CoTaskMemFree(page_ids.pElems);
    return result;
}

// The media type reaching `pin` over its connection.
class connection_media_type {
public:
    // type_ is declared before result_, so it is zeroed before ConnectionMediaType fills it.
    explicit connection_media_type(IPin& pin) : result_(pin.ConnectionMediaType(&type_)) {}
    ~connection_media_type() {
        // Contents are freed only when the call succeeded, since only then were they allocated.
        if (SUCCEEDED(result_)) freeMediaTypeContents(type_);
    }
    connection_media_type(const connection_media_type&) = delete;
    connection_media_type& operator=(const connection_media_type&) = delete;
    HRESULT result() const { return result_; }
    const AM_MEDIA_TYPE& type() const { return type_; }

private:
    AM_MEDIA_TYPE type_{};
    HRESULT result_;
};

}  // namespace

CaptureDeviceDShow::~CaptureDeviceDShow() {
    // Pause, release the held sample, stop, then releaseGraph releases again any sample that
    // arrived between the pause and the stop.
    if (media_control_) media_control_->Pause();
    releaseHeldSample();
    if (media_control_) stopGraph();
    releaseGraph();
}

bool CaptureDeviceDShow::openDevice(const std::string& friendlyName, const std::string& devicePath,
                                    VideoManInputFormat& format) {
    // Creation can fail partway, leaving some objects set, so releaseGraph cleans up whatever
    // exists.
    if (FAILED(createGraphObjects())) {
        releaseGraph();
        report("Failed to initialize DirectShow!");
        return false;
    }
    // bindCaptureDevice matches against these values.
    record_.friendlyName = friendlyName;
    record_.devicePath = devicePath;
    if (FAILED(buildCaptureGraph(format))) {
        report("Failed preparing media! ");
        report("friendlyName: " + record_.friendlyName);
        report("devicePath: " + record_.devicePath);
        releaseGraph();
        return false;
    }
    // buildCaptureGraph has already set format_ from the connection before the graph runs.
    if (FAILED(media_control_->Run())) {
        report("Failed running camera!");
        releaseGraph();
        return false;
    }
    // prepareDelivery may replace format_'s size with the requested one when it sets up scaling.
    if (format_.width <= 0 || format_.height <= 0 || !prepareDelivery(format)) {
        releaseGraph();
        return false;
    }
    // The negated test also catches NaN, so zero, negative or NaN rates are reported as 30.
    if (!(format_.fps > 0)) format_.fps = 30.0;
    format = format_;
    return true;
}

HRESULT CaptureDeviceDShow::createGraphObjects() {
    CoInitialize(nullptr);  // never balanced: the opening thread stays ready for COM
    HRESULT result =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                         IID_IGraphBuilder, graph_builder_.put_void());
    if (FAILED(result)) return result;
    result = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr,
                              CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                              IID_ICaptureGraphBuilder2, capture_graph_builder_.put_void());
    if (FAILED(result)) return result;
    return graph_builder_->QueryInterface(IID_IMediaControl, media_control_.put_void());
}

HRESULT CaptureDeviceDShow::buildCaptureGraph(const VideoManInputFormat& requested) {
    HRESULT result = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IBaseFilter, grabber_filter_.put_void());
    if (FAILED(result)) return result;
    result = grabber_filter_->QueryInterface(IID_ISampleGrabber, grabber_.put_void());
    if (FAILED(result)) return result;

    // Returns E_FAIL when no listed device matches.
    result = bindCaptureDevice();
    if (FAILED(result)) return result;
    result = graph_builder_->AddFilter(source_filter_.get(), L"Video Source");
    if (FAILED(result)) return result;
    const com_ptr<IPin> source_output = firstPin(*source_filter_.get(), PINDIR_OUTPUT);
    if (!source_output) return E_FAIL;

    com_ptr<IAMStreamConfig> stream_config;
    result =
        capture_graph_builder_->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, source_filter_.get(),
                                              IID_IAMStreamConfig, stream_config.put_void());
    if (FAILED(result)) return result;
    // An exact-size mode is set through IAMStreamConfig; otherwise the user picks a mode of any
    // size, and prepareDelivery later scales it.
    if (const media_type_ptr mode = negotiateCameraFormat(requested, *source_output.get())) {
        result = stream_config->SetFormat(mode.get());
    } else {
        result = showFormatDialog(*source_output.get());
    }
    if (FAILED(result)) return result;

    com_ptr<IBaseFilter> null_renderer;
    result = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              null_renderer.put_void());
    if (FAILED(result)) return result;
    result = graph_builder_->AddFilter(null_renderer.get(), L"NULL Video Renderer");
    if (FAILED(result)) return result;

    // Only a BGR24 request is accepted; E_INVALIDARG makes openDevice release the graph.
    if (requested.pixelFormat != pixel_format_bgr24) return E_INVALIDARG;
    AM_MEDIA_TYPE grabbed{};
    grabbed.majortype = MEDIATYPE_Video;
    grabbed.subtype = MEDIASUBTYPE_RGB24;
    // GUID_NULL leaves the format block open, so the grabber constrains only the major type and
    // the subtype.
    grabbed.formattype = GUID_NULL;
    result = grabber_->SetMediaType(&grabbed);
    if (FAILED(result)) return result;
    result = graph_builder_->AddFilter(grabber_filter_.get(), L"Sample Grabber");
    if (FAILED(result)) return result;

    const com_ptr<IPin> grabber_input = firstPin(*grabber_filter_.get(), PINDIR_INPUT);
    const com_ptr<IPin> grabber_output = firstPin(*grabber_filter_.get(), PINDIR_OUTPUT);
    const com_ptr<IPin> renderer_input = firstPin(*null_renderer.get(), PINDIR_INPUT);
    if (!grabber_input || !grabber_output || !renderer_input) return E_FAIL;
    result = graph_builder_->Connect(source_output.get(), grabber_input.get());
    if (FAILED(result)) return result;
    result = graph_builder_->Connect(grabber_output.get(), renderer_input.get());
    if (FAILED(result)) return result;

    // The renderer's input sits after the grabber, so its type is the one the grabber passes on.
    const connection_media_type connected(*renderer_input.get());
    if (FAILED(connected.result())) return connected.result();
    const VIDEOINFOHEADER* info = videoInfo(connected.type());
    if (info == nullptr || connected.type().subtype != MEDIASUBTYPE_RGB24) return E_FAIL;
    format_ = VideoManInputFormat{};
    format_.width = info->bmiHeader.biWidth;
    // A top-down picture reports a negative biHeight, which openDevice's positive-size check then
    // rejects, and takeFrame relies on rows being bottom-up.
    format_.height = info->bmiHeader.biHeight;
    format_.fps = frameRateFromTimePerFrame(info->AvgTimePerFrame);
    format_.pixelFormat = pixel_format_bgr24;
    format_.channels = 3;
    format_.bitsPerChannel = 8;
    // Runs only after both connections are made.
    return configureGrabber();
}

HRESULT CaptureDeviceDShow::bindCaptureDevice() {
    HRESULT result = E_FAIL;
    visitVideoInputDevices([&](const CaptureDeviceRecord& device, IMoniker& moniker) {
        // Returning false keeps enumerating; returning true stops at the first match.
        if (!device_matches(device, record_.friendlyName, record_.devicePath)) return false;
        record_.friendlyName = device.friendlyName;
        record_.devicePath = device.devicePath;
        // If binding fails, its result is returned and later devices are not tried.
        result = moniker.BindToObject(nullptr, nullptr, IID_IBaseFilter, source_filter_.put_void());
        return true;
    });
    return result;
}

HRESULT CaptureDeviceDShow::configureGrabber() {
    const com_ptr<IPin> input = firstPin(*grabber_filter_.get(), PINDIR_INPUT);
    if (!input) return E_FAIL;
    com_ptr<IMemInputPin> memory_input;
    HRESULT result = input->QueryInterface(IID_IMemInputPin, memory_input.put_void());
    if (FAILED(result)) return result;
    com_ptr<IMemAllocator> allocator;
    result = memory_input->GetAllocator(allocator.put());
    if (FAILED(result)) return result;
    // DirectShow refuses property changes on a committed allocator, so it is decommitted first.
    result = allocator->Decommit();
    if (FAILED(result)) return result;
    ALLOCATOR_PROPERTIES properties{};
    result = allocator->GetProperties(&properties);
    if (FAILED(result)) return result;
    // The other properties are kept; only the buffer count changes.
    properties.cBuffers = grabber_buffer_count;
    ALLOCATOR_PROPERTIES actual{};
    result = allocator->SetProperties(&properties, &actual);
    if (FAILED(result)) return result;

    // The grabber keeps no copy of its own and keeps delivering after the first sample; these
    // results are ignored.
    grabber_->SetBufferSamples(FALSE);
    grabber_->SetOneShot(FALSE);
    // Mode 0 selects the callback that receives the whole IMediaSample.
    return grabber_->SetCallback(this, 0);
}

bool CaptureDeviceDShow::prepareDelivery(const VideoManInputFormat& requested) {
    connected_size_ = {format_.width, format_.height};
    // Rows are padded to a multiple of 4 bytes: width 638 gives 1914 bytes, rounded up to 1916.
    row_stride_ = (format_.width * 3 + 3) / 4 * 4;
    // At the requested 640x480, the stride of 1920 equals 640x3, so no scaling is needed; at width
    // 638 the padding forces scaling.
    scaled_ = format_.width != requested.width || format_.height != requested.height ||
              row_stride_ != format_.width * 3;
    if (!scaled_) return true;
    // As on every platform, the capture driver gets the size it asked for.
    if (requested.width <= 0 || requested.height <= 0 ||
        !scaler_.reset(connected_size_, {requested.width, requested.height}))
        return false;
    picture_.assign(static_cast<std::size_t>(requested.width) * requested.height * 3, 0);
    format_.width = requested.width;
    // From here on, format_ reports the requested size that takeFrame delivers.
    format_.height = requested.height;
    return true;
}

unsigned char* CaptureDeviceDShow::takeFrame() {
    IMediaSample* sample = held_sample_.load(std::memory_order_acquire);
    // Null when no sample is held or its buffer pointer cannot be obtained.
    if (sample == nullptr || FAILED(sample->GetPointer(&frame_bytes_))) return nullptr;
    // Unscaled bytes are the sample's own, bottom-up, and valid until returnFrame releases the
    // sample.
    if (!scaled_) return frame_bytes_;
    // The sample's rows are bottom-up: the picture's top row is the last one in memory.
    const unsigned char* top_row =
        frame_bytes_ + static_cast<std::ptrdiff_t>(row_stride_) * (connected_size_.height - 1);
    scaler_.scale(top_row, -row_stride_, picture_.data());
    return picture_.data();
}

void CaptureDeviceDShow::returnFrame() {
    // With nothing held, there is nothing to release.
    if (held_sample_.load(std::memory_order_acquire) == nullptr) return;
    frame_bytes_ = nullptr;
    releaseHeldSample();
}

void CaptureDeviceDShow::stopGraph() {
    // A failed stop is only reported.
    if (FAILED(media_control_->Stop())) report("Failed in Stop()!");
}

void CaptureDeviceDShow::releaseGraph() {
    if (media_control_) stopGraph();
    // A sample may have arrived between the pause and the stop.
    releaseHeldSample();
    media_control_.reset();
    grabber_filter_.reset();
    grabber_.reset();
    source_filter_.reset();
    capture_graph_builder_.reset();
    graph_builder_.reset();
}

}  // namespace livecam
