#include "sending/frame_counters.h"

namespace livecam {

frame_counters& sending_counters() {
    static frame_counters counters;
    return counters;
}

}  // namespace livecam
