/*
 * Looks a code point up in a fixed table of ranges, one after another.
 */
#include "queue/unseen_characters.h"

#include <algorithm>
#include <array>
#include <utility>

namespace queue {
namespace {

// Both ends of a range belong to it, and a single character is a range from itself to itself. The
// array size has to grow with the table, or a further range does not compile.
constexpr std::array<std::pair<char32_t, char32_t>, 20> unseen{{
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},
    {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFF8}, {0xFFF9, 0xFFFB}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
}};

}  // namespace

bool isUnseen(char32_t c)
{
    return std::any_of(unseen.begin(), unseen.end(),
                       [c](const auto& range) { return c >= range.first && c <= range.second; });
}

}  // namespace queue
