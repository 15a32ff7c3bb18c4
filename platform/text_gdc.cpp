/*
 * Answers status reads from a flag flipped beforehand, so the first read after Reset shows
 * retrace, the next none.
 */
#include "platform/text_gdc.h"

namespace kobri::platform {

void TextGdc::Reset() {
    in_retrace_ = false;
    SetDisplayOn(true);
}

uint8_t TextGdc::In(uint16_t port) {
    if (port != StatusPort) return PortBus::OpenBus;
    in_retrace_ = !in_retrace_;
    return static_cast<uint8_t>(FifoEmpty | (in_retrace_ ? VerticalRetrace : 0));
}

}  // namespace kobri::platform
