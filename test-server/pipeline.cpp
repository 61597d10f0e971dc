/*
 * Parses the begin piggyback's fields and builds the token message that opens each reply while a
 * pipeline is active.
 */
#include "test-server/pipeline.h"

#include "database/wire/ttc_constants.h"

namespace dw::testserver {

Result<PipelineBegin> readPipelineBegin(wire::ReadBuffer& in) {
    PipelineBegin r;
    r.errorSetId = in.readUB2();
    r.errorSetMode = in.readU8();
    r.mode = in.readU8();
    // Checked before the mode, so that a short message fails as a read error.
    if (in.failed()) return in.error();
    if (r.mode != kPipelineContinueOnError && r.mode != kPipelineAbortOnError) {
        return Error::protocol("unknown pipeline mode " + std::to_string(r.mode));
    }
    return r;
}

std::string Pipeline::replyPrefix(uint64_t skew) const {
    if (!active_) return {};
    wire::WriteBuffer out;
    out.writeU8(wire::kMsgToken);
    out.writeUB8(token_ + skew);
    return out.data();
}

}  // namespace dw::testserver
