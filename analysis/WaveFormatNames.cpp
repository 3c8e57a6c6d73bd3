// The names of WAVE format tags shown in the information line.
#include "analysis/WaveFormatNames.h"

#include <iterator>

namespace zel {

namespace {

// Rows are compile-time constants that point at string literals, so a returned name stays valid
// for the whole run and is not the caller's to free.
struct WaveFormatRow {
    // Widened without a sign when compared with the int32_t argument: a stored 0xFFFE would count
    // as 65534 and not as -2.
    uint16_t tag;
    // Not always plain ASCII: the name for 0x0007 holds a µ, so in UTF-8 its byte length is one
    // more than its character count.
    const char* name;
};

// Ascending by tag. Row 0 also names every tag the table lacks; "ISIAudio"
// stands for two tags.
constexpr WaveFormatRow kWaveFormats[] = {
    {0x0000, "Unknown Wave Format"},
    {0x0001, "Microsoft PCM"},
    {0x0002, "Microsoft ADPCM"},
    {0x0003, "IEEE Float"},
    {0x0004, "Compaq VSELP"},
    {0x0005, "IBM CVSD"},
    {0x0006, "Microsoft aLaw"},
    {0x0007, "Microsoft µLaw"},
    {0x0010, "OKI ADPCM"},
    {0x0011, "Intel DVI ADPCM"},
    {0x0012, "Videologic MediaSpace"},
    {0x0013, "Sierra ADPCM"},
    {0x0014, "G.723 ADPCM"},
    {0x0015, "DSP Solutions DIGISTD"},
    {0x0016, "DSP Solutions DIGIFIX"},
    {0x0017, "Dialogic OKI ADPCM"},
    {0x0018, "MediaVision ADPCM"},
    {0x0019, "Hewlett-Packard CU"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Sonarc Speech"},
    {0x0022, "DSP Group True Speech"},
    {0x0023, "Echo Speech EchoSC1"},
    {0x0024, "AudioFile AF36"},
    {0x0025, "APTX"},
    {0x0026, "AudioFile AF10"},
    {0x0027, "Prosody 1612"},
    {0x0028, "LRC"},
    {0x0030, "Dolby AC2"},
    {0x0031, "GSM610"},
    {0x0032, "MSNAudio"},
    {0x0033, "Antex ADPCME"},
    {0x0034, "Control Res VQLPC"},
    {0x0035, "Digireal"},
    {0x0036, "DigiADPCM"},
    {0x0037, "Control Res CR10"},
    {0x0038, "NMS VBXADPCM"},
    {0x0039, "Roland RDAC"},
    {0x003A, "EchoSC3"},
    {0x003B, "Rockwell ADPCM"},
    {0x003C, "Rockwell Digit LK"},
    {0x003D, "Xebec"},
    {0x0040, "Antex Electronics G.721"},
    {0x0041, "G.728 CELP"},
    {0x0042, "MSG723"},
    {0x0050, "MPEG"},
    {0x0052, "RT24"},
    {0x0053, "PAC"},
    {0x0055, "MPEG Layer 3"},
    {0x0059, "Lucent G.723"},
    {0x0060, "Cirrus"},
    {0x0061, "ESPCM"},
    {0x0063, "Canopus Atrac"},
    {0x0064, "G.726 ADPCM"},
    {0x0065, "G.722 ADPCM"},
    {0x0066, "DSAT"},
    {0x0067, "DSAT Display"},
    {0x0074, "Voxware MetaVoice"},
    {0x0075, "Voxware MetaSound"},
    {0x0080, "Softsound"},
    {0x0082, "MSRT24"},
    {0x0083, "G.729A"},
    {0x0084, "MVI MV12"},
    {0x0085, "DF G.726"},
    {0x0086, "DF GSM610"},
    {0x0088, "ISIAudio"},
    {0x0089, "Onlive"},
    {0x0091, "SBC24"},
    {0x0092, "Dolby AC3 SPDIF"},
    {0x0097, "ZyXEL ADPCM"},
    {0x0098, "Philips LPCBB"},
    {0x0099, "Packed"},
    {0x0100, "Rhetorex ADPCM"},
    {0x0101, "BeCubed IRAT"},
    {0x0111, "Vivo G.723"},
    {0x0112, "Vivo Siren"},
    {0x0123, "Digital G.723"},
    {0x0200, "Creative ADPCM"},
    {0x0202, "Creative FastSpeech8"},
    {0x0203, "Creative FastSpeech10"},
    {0x0220, "Quarterdeck"},
    {0x0300, "FM Towns Snd"},
    {0x0400, "BTV Digital"},
    {0x0680, "VME VMPCM"},
    {0x1000, "OLIGSM"},
    {0x1001, "OLIADPCM"},
    {0x1002, "OLICELP"},
    {0x1003, "OLISBC"},
    {0x1004, "OLIOPR"},
    {0x1100, "Lernout & Hauspie Codec"},
    {0x1400, "Norris"},
    {0x1401, "ISIAudio"},
    {0x1500, "Soundspace Music"},
    {0x2000, "DVM"},
};
// Adding or dropping a row breaks the build until this count is changed with it, which catches a
// line lost in an edit. It does not notice a mistyped tag, a duplicate or a row out of order.
static_assert(std::size(kWaveFormats) == 93);

}  // namespace

// Tries the rows from the front and returns the first match, so the ascending order is for the
// reader and the search does not rely on it. The result is never null.
const char* WaveFormatName(int32_t tag) {
    for (const WaveFormatRow& row : kWaveFormats) {
        // Both sides are compared as int, with no narrowing to 16 bits. A tag of 0x10001 therefore
        // does not pass for 0x0001, and a negative one matches nothing.
        if (row.tag == tag) return row.name;
    }
    // Row 0 has to stay first for this. An extensible file whose sub-format could not be resolved
    // keeps tag 0xFFFE, which is past the last row, 0x2000, and so ends up here.
    return kWaveFormats[0].name;
}

}  // namespace zel
