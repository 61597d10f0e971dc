// Pipelined calls (Oracle Database 23ai): a client that was offered "end of
// request" may send several calls without waiting for their replies. The
// first call carries a "begin pipeline" piggyback with the pipeline's mode,
// every call its token number, and an "end pipeline" call closes the run.
// The server answers each call in order, each reply opened by a token message
// with the call's token number and closed by the end-of-request message. In
// the abort-on-error mode the calls after a failed one are not run: each gets
// a reply with nothing but the call status, so that the client can count
// off the replies it discards.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "database/wire/read_buffer.h"
#include "database/wire/write_buffer.h"

namespace dw::testserver {

// The pipeline modes a client asks for in the begin piggyback.
inline constexpr uint8_t kPipelineContinueOnError = 1;
inline constexpr uint8_t kPipelineAbortOnError = 2;

// The fields of the begin piggyback after its header.
struct PipelineBegin {
    uint16_t errorSetId = 0;
    uint8_t errorSetMode = 0;
    uint8_t mode = 0;
};
// Reads them; fails (Protocol) on a mode other than the two known ones.
Result<PipelineBegin> readPipelineBegin(wire::ReadBuffer& in);

class Pipeline {
public:
    void begin(const PipelineBegin& request) {
        active_ = true;
        abortOnError_ = request.mode == kPipelineAbortOnError;
        failed_ = false;
    }
    void end() { active_ = false; failed_ = false; }
    bool active() const { return active_; }

    // The token number of the call being answered (0 outside a pipeline).
    void setToken(uint64_t token) { token_ = active_ ? token : 0; }
    // The bytes a reply to that call starts with: the token message inside
    // a pipeline, nothing outside one. `skew` is added to the token number
    // (a hostile reply that names another call).
    std::string replyPrefix(uint64_t skew = 0) const;

    // A call of the pipeline failed (an error reply other than "no data found").
    void noteFailure() {
        if (active_) failed_ = true;
    }
    // True when the current call is to be answered without running it.
    bool skipping() const { return active_ && abortOnError_ && failed_; }

private:
    bool active_ = false;
    bool abortOnError_ = false;
    bool failed_ = false;
    uint64_t token_ = 0;
};

}  // namespace dw::testserver
