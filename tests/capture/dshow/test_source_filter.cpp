/*
 * A DirectShow video source with one RGB24 output pin, registered as a COM class object so that a
 * capture graph can create it from its class id. registered_test_source registers a
 * source_factory; each filter the factory makes gets a copy of the modes and shares one
 * source_record, where SetFormat, the buffer count at run and the samples sent are written under
 * its lock. The calls come in order: Connect tries the offered modes and settles an allocator,
 * Pause commits it, Run starts a thread that fills and delivers samples, and Stop decommits and
 * joins. The pin's reference counting goes to its filter.
 */
#include "test_source_filter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "capture/dshow/com_ptr.h"
#include "capture/dshow/media_type.h"

namespace livecam::test {

// {6F2B8C1E-3A57-4C0D-9E61-2B4F7A90C3D8}
const CLSID registered_test_source::class_id = {
    0x6f2b8c1e, 0x3a57, 0x4c0d, {0x9e, 0x61, 0x2b, 0x4f, 0x7a, 0x90, 0xc3, 0xd8}};

namespace {

const wchar_t pin_name[] = L"Capture";
// REFERENCE_TIME counts 100-ns units, so 333333 is about 33.3 ms a frame.
constexpr REFERENCE_TIME own_frame_interval = 333333;  // 30 fps until a rate is set

// Both blocks come from CoTaskMemAlloc, the allocator DirectShow media types are freed with. Rows
// are padded to 4 bytes: width 318 gives 954 bytes, padded to 956, times |height| 240 is 229440.
AM_MEDIA_TYPE* newMediaType(source_mode mode, REFERENCE_TIME frame_interval) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *type = AM_MEDIA_TYPE{};
    auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    *info = VIDEOINFOHEADER{};
    info->AvgTimePerFrame = frame_interval;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = mode.width;
    info->bmiHeader.biHeight = mode.height;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 24;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(
        (mode.width * 3 + 3) / 4 * 4 * (mode.height < 0 ? -mode.height : mode.height));
    type->majortype = MEDIATYPE_Video;
    type->subtype = MEDIASUBTYPE_RGB24;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = info->bmiHeader.biSizeImage;
    type->formattype = FORMAT_VideoInfo;
    type->cbFormat = sizeof(VIDEOINFOHEADER);
    type->pbFormat = reinterpret_cast<BYTE*>(info);
    return type;
}

// A reference-counted COM object that deletes itself.
template <class Interface>
class self_owned : public Interface {
public:
    // The destructor is virtual so that delete this in Release runs the derived destructor; for
    // source_filter that stops the pin's thread.
    virtual ~self_owned() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    // Starts at 1: the creator holds the first reference and must Release it or hand it on.
    std::atomic<ULONG> references_{1};
};

class media_type_enumerator final : public self_owned<IEnumMediaTypes> {
public:
    // Owns a copy of the modes, so a SetFormat made after this enumerator was created does not
    // change what it lists.
    media_type_enumerator(std::vector<source_mode> modes, REFERENCE_TIME frame_interval,
                          std::size_t next)
        : modes_(std::move(modes)), frame_interval_(frame_interval), next_(next) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id != IID_IUnknown && id != IID_IEnumMediaTypes) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    // Each type handed out is new and belongs to the caller. With 2 modes, Next(3) gives 2, sets
    // *fetched to 2 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override {
        ULONG given = 0;
        while (given < count && next_ < modes_.size())
            types[given++] = newMediaType(modes_[next_++], frame_interval_);
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        next_ += count;
        return next_ <= modes_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    // The clone continues from the same position.
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** copy) override {
        *copy = new media_type_enumerator(modes_, frame_interval_, next_);
        return S_OK;
    }

private:
    std::vector<source_mode> modes_;
    REFERENCE_TIME frame_interval_;
    std::size_t next_;
};

class pin_enumerator final : public self_owned<IEnumPins> {
public:
    // done_ records that the single pin has already been handed out.
    explicit pin_enumerator(IPin* pin, bool done = false) : pin_(pin), done_(done) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id != IID_IUnknown && id != IID_IEnumPins) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override {
        ULONG given = 0;
        // At most one pin per enumeration, given with a reference as COM requires.
        if (count > 0 && !done_) {
            pins[0] = pin_;
            pin_->AddRef();
            done_ = true;
            given = 1;
        }
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        if (count > 0) done_ = true;
        // Skipping 0 or 1 stays within the single pin; a larger count returns S_FALSE.
        return count <= 1 ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        done_ = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** copy) override {
        *copy = new pin_enumerator(pin_, done_);
        return S_OK;
    }

private:
    IPin* pin_;  // lives as long as its filter, which the caller holds
    bool done_;
};

class source_filter;

// The filter's one output pin, also its stream configuration and its category; its life is
// the filter's.
class output_pin final : public IPin, public IAMStreamConfig, public IKsPropertySet {
public:
    output_pin(source_filter& filter, std::vector<source_mode> modes,
               std::shared_ptr<source_record> record)
        : filter_(filter), modes_(std::move(modes)), record_(std::move(record)) {}

    // A single object answers for three interfaces, and every reference it hands out is counted on
    // the filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IPin)
            *object = static_cast<IPin*>(this);
        else if (id == IID_IAMStreamConfig)
            *object = static_cast<IAMStreamConfig*>(this);
        else if (id == IID_IKsPropertySet)
            *object = static_cast<IKsPropertySet*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* receiver, const AM_MEDIA_TYPE*) override {
        // Offers each mode in turn until the receiver accepts one; media_type_ptr frees each
        // offered type, accepted or not.
        if (connected_) return VFW_E_ALREADY_CONNECTED;
        for (const source_mode mode : offeredModes()) {
            const media_type_ptr type(newMediaType(mode, frameInterval()));
            if (receiver->ReceiveConnection(this, type.get()) != S_OK) continue;
            // An input pin without an allocator of its own takes the standard one.
            if (FAILED(receiver->QueryInterface(IID_IMemInputPin, input_.put_void())) ||
                (FAILED(input_->GetAllocator(allocator_.put())) &&
                 FAILED(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IMemAllocator, allocator_.put_void())))) {
                // Without an allocator the half-made connection is undone on both sides.
                receiver->Disconnect();
                input_.reset();
                return VFW_E_NO_ALLOCATOR;
            }
            ALLOCATOR_PROPERTIES wanted{1, static_cast<long>(type->lSampleSize), 1, 0};
            ALLOCATOR_PROPERTIES actual{};
            // Asks for one buffer of the sample size; the result in actual is not checked, and
            // run() later records how many buffers there really are.
            allocator_->SetProperties(&wanted, &actual);
            input_->NotifyAllocator(allocator_.get(), FALSE);
            // connected_ keeps its own reference: AddRef first, then the raw pointer is stored
            // through put().
            receiver->AddRef();
            connected_.reset();
            *connected_.put() = receiver;
            // Remembered for ConnectionMediaType and for the size the stream fills.
            connected_mode_ = mode;
            return S_OK;
        }
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override {
        // This is an output pin, so it never accepts a connection made to it.
        return E_UNEXPECTED;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        if (!connected_) return S_FALSE;
        connected_.reset();
        input_.reset();
        // Dropping the allocator means a later Connect negotiates one again.
        allocator_.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = connected_.get();
        if (!*pin) return VFW_E_NOT_CONNECTED;
        (*pin)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override {
        if (!connected_) return VFW_E_NOT_CONNECTED;
        AM_MEDIA_TYPE* made = newMediaType(connected_mode_, frameInterval());
        *type = *made;
        CoTaskMemFree(made);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
        *direction = PINDIR_OUTPUT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof pin_name));
        std::memcpy(*id, pin_name, sizeof pin_name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    // Every mode until one is set, as capture drivers do; then only that one.
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
        *types = new media_type_enumerator(offeredModes(), frameInterval(), 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override {
        return S_OK;
    }

    // IAMStreamConfig
    HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) override {
        // A type without a VIDEOINFOHEADER is refused. Otherwise the mode and interval are
        // recorded, and from then on offeredModes and frameInterval return only these; 320 by 240
        // at 10 fps records 1000000.
        const VIDEOINFOHEADER* info = videoInfo(*type);
        if (info == nullptr) return E_INVALIDARG;
        const std::lock_guard guard(record_->lock);
        record_->set_mode = {info->bmiHeader.biWidth, info->bmiHeader.biHeight};
        record_->set_frame_interval = info->AvgTimePerFrame;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) override {
        *type = newMediaType(offeredModes().front(), frameInterval());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) override {
        *count = static_cast<int>(modes_.size());
        *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override {
        return E_NOTIMPL;
    }

    // IKsPropertySet: the pin is a capture pin.
    HRESULT STDMETHODCALLTYPE Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size,
                                  DWORD* returned) override {
        // Only the pin category is answered, and data must have room for a GUID.
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (size < sizeof(GUID)) return E_UNEXPECTED;
        *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
        if (returned) *returned = sizeof(GUID);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
        if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        *support = KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }

    // The filter's state changes.
    void pause() {
        // Committing lets GetBuffer hand out samples; it follows Connect, which made the
        // allocator.
        if (allocator_) allocator_->Commit();
    }
    void run() {
        // Nothing happens before a connection or while a thread already runs. The allocator's real
        // buffer count is recorded before the thread starts.
        if (!input_ || streaming_.joinable()) return;
        {
            const std::lock_guard guard(record_->lock);
            ALLOCATOR_PROPERTIES properties{};
            allocator_->GetProperties(&properties);
            record_->buffers_at_run = properties.cBuffers;
        }
        stopping_ = false;
        streaming_ = std::thread([this] { stream(); });
    }
    void stop() {
        // The order matters: set the flag, decommit so that a GetBuffer in progress fails and the
        // loop breaks, then join.
        stopping_ = true;
        if (allocator_) allocator_->Decommit();  // frees a stream waiting for a buffer
        if (streaming_.joinable()) streaming_.join();
    }

private:
    std::vector<source_mode> offeredModes() const {
        const std::lock_guard guard(record_->lock);
        // A width of 0 means SetFormat has not been called.
        if (record_->set_mode.width != 0) return {record_->set_mode};
        return modes_;
    }
    REFERENCE_TIME frameInterval() const {
        const std::lock_guard guard(record_->lock);
        return record_->set_frame_interval != 0 ? record_->set_frame_interval : own_frame_interval;
    }

    void stream() {
        // A 100-ns count divided by 10 is microseconds: 1000000 gives 100000 us, that is 100 ms or
        // 10 fps.
        const auto period = std::chrono::microseconds(frameInterval() / 10);
        const int rows =
            connected_mode_.height < 0 ? -connected_mode_.height : connected_mode_.height;
        const int stride = (connected_mode_.width * 3 + 3) / 4 * 4;
        while (!stopping_) {
            IMediaSample* sample = nullptr;
            if (FAILED(allocator_->GetBuffer(&sample, nullptr, nullptr, 0))) break;
            BYTE* bytes = nullptr;
            sample->GetPointer(&bytes);
            for (int row = 0; row < rows; ++row) {
                // Row 0 comes first in memory and is the picture's bottom in a bottom-up DIB, so
                // only the last row, the top one, gets top_colour.
                const auto& colour = row == rows - 1 ? top_colour : bottom_colour;
                for (int x = 0; x < connected_mode_.width; ++x)
                    std::memcpy(bytes + row * stride + x * 3, colour.data(), 3);
            }
            // The length includes the row padding: width 318 gives 956 times 240, which is 229440.
            sample->SetActualDataLength(stride * rows);
            input_->Receive(sample);
            // Releasing gives the sample back to the allocator for the next GetBuffer. The counter
            // below counts every sample sent, whatever Receive returned.
            sample->Release();
            {
                const std::lock_guard guard(record_->lock);
                ++record_->samples_delivered;
            }
            // The sleep comes after the filling and sending, so the real interval is somewhat
            // longer than the period.
            std::this_thread::sleep_for(period);
        }
    }

    source_filter& filter_;
    const std::vector<source_mode> modes_;
    std::shared_ptr<source_record> record_;
    com_ptr<IPin> connected_;
    com_ptr<IMemInputPin> input_;
    com_ptr<IMemAllocator> allocator_;
    source_mode connected_mode_{0, 0};
    // Atomic because stop() sets it on another thread while stream() reads it.
    std::atomic<bool> stopping_{false};
    std::thread streaming_;
};

class source_filter final : public self_owned<IBaseFilter> {
public:
    source_filter(std::vector<source_mode> modes, std::shared_ptr<source_record> record)
        : pin_(*this, std::move(modes), std::move(record)) {}
    // Joins the thread before the pin's members, which it uses, are destroyed.
    ~source_filter() override { pin_.stop(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id != IID_IUnknown && id != IID_IPersist && id != IID_IMediaFilter &&
            id != IID_IBaseFilter) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        *id = registered_test_source::class_id;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        pin_.stop();
        state_ = State_Stopped;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        // Only a stopped filter commits the allocator again; a paused one already did.
        if (state_ == State_Stopped) pin_.pause();
        state_ = State_Paused;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override {
        // Run from Stopped goes through pause first, so the allocator is committed before the
        // stream asks for buffers.
        if (state_ == State_Stopped) pin_.pause();
        pin_.run();
        state_ = State_Running;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override {
        *state = state_;
        // VFW_S_CANT_CUE while paused tells the graph that a live source sends no data in pause.
        return state_ == State_Paused ? VFW_S_CANT_CUE : S_OK;  // a live source
    }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override {
        *clock = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override {
        *pins = new pin_enumerator(&pin_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return VFW_E_NOT_FOUND; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override {
        *info = FILTER_INFO{};
        // FILTER_INFO is zeroed first, and copying at most MAX_FILTER_NAME - 1 characters keeps
        // the terminator.
        std::wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
        info->pGraph = graph_;
        // A returned graph pointer carries a reference, as COM requires for returned pointers.
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override {
        graph_ = graph;  // not counted: the graph holds the filter
        name_ = name ? name : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

private:
    output_pin pin_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
    std::wstring name_;
};

ULONG STDMETHODCALLTYPE output_pin::AddRef() {
    // The pin lives inside its filter, so its references keep the whole filter alive.
    return filter_.AddRef();
}
ULONG STDMETHODCALLTYPE output_pin::Release() {
    return filter_.Release();
}
HRESULT STDMETHODCALLTYPE output_pin::QueryPinInfo(PIN_INFO* info) {
    *info = PIN_INFO{};
    // The filter is returned with a reference the caller must release.
    info->pFilter = &filter_;
    filter_.AddRef();
    info->dir = PINDIR_OUTPUT;
    std::memcpy(info->achName, pin_name, sizeof pin_name);
    return S_OK;
}

class source_factory final : public self_owned<IClassFactory> {
public:
    source_factory(std::vector<source_mode> modes, std::shared_ptr<source_record> record)
        : modes_(std::move(modes)), record_(std::move(record)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id != IID_IUnknown && id != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID id, void** object) override {
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // The filter starts with a count of 1. QueryInterface adds one on success, and the Release
        // below drops the creation reference, so the caller holds the only one; when
        // QueryInterface fails, the count reaches 0 and the filter is deleted.
        auto* filter = new source_filter(modes_, record_);
        const HRESULT result = filter->QueryInterface(id, object);
        filter->Release();
        return result;
    }
    // Does nothing: the factory's lifetime is registered_test_source's.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    std::vector<source_mode> modes_;
    std::shared_ptr<source_record> record_;
};

}  // namespace

registered_test_source::registered_test_source(std::vector<source_mode> modes,
                                               std::shared_ptr<source_record> record)
    : factory_(new source_factory(std::move(modes), std::move(record))) {
    // COM must already be initialized on the thread. REGCLS_MULTIPLEUSE lets every
    // CoCreateInstance of class_id in this apartment make a new filter.
    CoRegisterClassObject(class_id, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

registered_test_source::~registered_test_source() {
    // Revoking first stops new filters being made; filters already made keep their own copies of
    // the modes and the shared record, not the factory.
    CoRevokeClassObject(cookie_);
    factory_->Release();
}

}  // namespace livecam::test
