#pragma once
// The live program's side of song videos: a request made from the composing program's
// "/qv/make_video", and the texts the tick shows and sends about a running job.
#include <chrono>
#include <cstdint>
#include <string>

#include "rhombel/osc/video_ask.hpp"
#include "rhombel/video/hand/request.hpp"
#include "rhombel/video/make/make.hpp"

namespace rhombel::live {

// The request of one "/qv/make_video" (arguments by position; a missing one or one of
// another kind counts as not given); its news go to the asker.
[[nodiscard]] video::hand::Request video_request_of(const osc::VideoAsk& ask);

// "{m}:{ss} left": the job's own estimate of the seconds left when it has one; without
// one, once 20 thousandths are done, the time spent so far (seconds since the start)
// scaled by the share still to do, rounded up; empty before that. Nothing is left when
// the job is done.
[[nodiscard]] std::string time_left(std::uint32_t permille, std::uint32_t estimate, double seconds_since_start);

// "Saved the video {path} ({m}:{ss}, made in {s} s)." and the encoder note.
[[nodiscard]] std::string saved_message(const video::make::Made& made);

}  // namespace rhombel::live
