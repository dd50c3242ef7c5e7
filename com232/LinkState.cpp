/*
 * Owns the one LinkState and the one FrameBuffers that callers share by reference.
 */
#include "com232/LinkState.h"

#include <memory>

namespace com232 {
namespace {
std::unique_ptr<LinkState> gLinks = std::make_unique<LinkState>();
std::unique_ptr<FrameBuffers> gFrames = std::make_unique<FrameBuffers>();
} // namespace

LinkState& Links() {
    return *gLinks;
}

FrameBuffers& TxFrames() {
    return *gFrames;
}

// References taken earlier from Links or TxFrames are invalid after this.
void ResetLinks() {
    gLinks = std::make_unique<LinkState>();
    gFrames = std::make_unique<FrameBuffers>();
}

} // namespace com232
