// Why a file cannot go into a slot or cannot play there, in the words the
// window and the command line show.
#pragma once

#include <string>

namespace zel::app {

// The reason an Ogg Vorbis file that decodes cannot get a stream.
inline constexpr const char* kUnplayableOggFormat = "its sample rate or channel count cannot be played";
// Why no file goes into a slot while an ABX test runs.
inline constexpr const char* kAbxRunning = "an ABX test is running; stop it first";

// Why the file cannot be opened for reading ("no such file", "permission
// denied", "it is a folder", ...), or "" when it can. Never blocks, not even
// on a FIFO.
std::string OpenProblem(const std::string& path);

// Why the analysis refused the file: the open problem, else "not a supported
// audio file".
std::string WhyNotAudio(const std::string& path);
// Why a file that the analysis took could not be decoded.
std::string WhyUndecodable(const std::string& path);
// Why a file that played before cannot be played again.
std::string WhyChanged(const std::string& path);

// The messages show names and paths neutralised as the slot labels do.
// "NAME was not loaded: WHY." with the full path on a line of its own.
std::string RefusedFileMessage(const std::string& path, const std::string& why);
// "Slot N cannot play NAME: WHY. ..." as one line, for a slot whose stream
// could not be built.
std::string UnplayableSlotMessage(int slot, const std::string& path, const std::string& why);

}  // namespace zel::app
