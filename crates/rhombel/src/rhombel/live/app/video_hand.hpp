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

// "{m}:{ss} left" from the job's estimate; empty while it has none. The share done is no
// guide to the time: the sound's quarter of it goes far faster than the frames' rest.
[[nodiscard]] std::string time_left(std::uint32_t seconds_left);

// "Saved the video {path} ({m}:{ss}, made in {s} s)." and the encoder note.
[[nodiscard]] std::string saved_message(const video::make::Made& made);

}  // namespace rhombel::live
