// The common body of the file stream fuzz targets: one stream on the
// no-sound device, from creation through a few thousand mixed frames to free.
#pragma once

#include <string>

namespace zel::fuzz {

// Opens the no-sound device once per process and starts it.
void InitNoSoundDevice();

// Creates a file stream on path; when that succeeds, plays it, renders
// about 0.1 s and frees it. Aborts when the mix carries a sample that is
// not a finite number, or the stream cannot be freed.
void RenderFileStream(const std::string& path);

}  // namespace zel::fuzz
