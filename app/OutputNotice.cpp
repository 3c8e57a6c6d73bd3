// The output line and its messages.
#include "app/OutputNotice.h"

#include "playback/output.h"

namespace zel::app {

namespace {

constexpr const char* kSilent = "No sound output: playing silently";
constexpr const char* kBack = "Sound output: playing on the sound device again";

}  // namespace

OutputNotice NoticeForOutputChange(uint32_t before, uint32_t now) {
    OutputNotice notice;
    if (now == BASS_OUTPUT_SILENT) {
        // The line is set on every call while silent, the message only on entering silence, so a
        // repeated state is not reported twice.
        notice.line = kSilent;
        if (before != BASS_OUTPUT_SILENT)
            notice.message = kSilent;
    } else if (now == BASS_OUTPUT_HEARD && before == BASS_OUTPUT_SILENT) {
        // Requires silence before, so sound at first start goes unannounced.
        notice.message = kBack;
    }
    return notice;
}

}  // namespace zel::app
