// The guessing p-value against exact fractions, and SHA-256 against known vectors.
#include "abx/Binomial.h"
#include "abx/Sha256.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zel::abx {
namespace {

// One row: a score, its chance under guessing, and that chance as shown to the user with four
// significant digits and no trailing zeros.
struct Tail {
    int correct, trials;
    double exact;  // sum of C(n, i) for i >= k over 2^n, rounded once to a double
    const char* printed;
};

// The tail includes the score itself, which is why 8 of 16 gives 0.598 and not one half. For 12 of
// 16 it is (1820 + 560 + 120 + 16 + 1) / 65536 = 0.0384. One right of 100 is 1 - 2^-100, which a
// double can only hold as 1.
TEST(GuessingPValue, IsTheExactOneSidedTail) {
    const Tail cases[] = {
        {12, 16, 0.0384063720703125, "0.03841"},
        {16, 16, 1.52587890625e-05, "1.526e-05"},
        {8, 16, 0.5981903076171875, "0.5982"},
        {0, 16, 1.0, "1"},
        {13, 16, 0.0106353759765625, "0.01064"},
        {9, 16, 0.4018096923828125, "0.4018"},
        {5, 5, 0.03125, "0.03125"},
        {3, 5, 0.5, "0.5"},
        {50, 100, 0.5397946186935894, "0.5398"},
        {60, 100, 0.028443966820490395, "0.02844"},
        {70, 100, 3.925069822796835e-05, "3.925e-05"},
        {99, 100, 7.967495142732219e-29, "7.967e-29"},
        {100, 100, 7.888609052210118e-31, "7.889e-31"},
        {1, 100, 1.0, "1"},
    };
    for (const Tail& tail : cases) {
        SCOPED_TRACE(std::to_string(tail.correct) + " of " + std::to_string(tail.trials));
        const double p = GuessingPValue(tail.correct, tail.trials);
        // This comparison allows a few units in the last place, relative to the value, so it stays
        // strict even near 1e-31.
        EXPECT_DOUBLE_EQ(p, tail.exact);
        EXPECT_EQ(FormatPValue(p), tail.printed);
    }
}

TEST(GuessingPValue, RefusesScoresThatCannotBe) {
    EXPECT_THROW(GuessingPValue(17, 16), std::invalid_argument);
    EXPECT_THROW(GuessingPValue(-1, 16), std::invalid_argument);
    EXPECT_THROW(GuessingPValue(0, kMaxExactTrials + 1), std::invalid_argument);
}

// The 56-byte message leaves no room for its padding and length in one 64-byte block, so it needs
// a second. The million bytes fill exactly 15625 blocks, so the padding gets a block of its own.
TEST(Sha256, MatchesTheStandardsVectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace zel::abx
