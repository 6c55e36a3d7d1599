// The fixed tables of WMA versions 1 and 2 that the format states in full.
#pragma once

#include <cstdint>

namespace zantho::wma {

// Critical band edges in Hz.
inline constexpr int kCriticalFreqs[25] = {100,  200,  300,  400,  510,  630,  770,  920,   1080,  1270, 1480, 1720, 2000,
                                           2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000, 15500, 24500};

// Version 2 exponent band widths of the three longest block sizes; the first
// number of each row is its band count.
inline constexpr uint8_t kBandRows44100[3][25] = {
    {12, 4, 4, 4, 4, 4, 8, 8, 8, 12, 16, 20, 36},
    {15, 4, 8, 4, 8, 8, 4, 8, 8, 12, 12, 12, 24, 28, 40, 76},
    {17, 4, 8, 8, 4, 12, 12, 8, 8, 24, 16, 20, 24, 32, 40, 60, 80, 152},
};
inline constexpr uint8_t kBandRows32000[3][25] = {
    {11, 4, 4, 8, 4, 4, 12, 16, 24, 20, 28, 4},
    {15, 4, 8, 4, 4, 8, 8, 16, 20, 12, 20, 20, 28, 40, 56, 8},
    {16, 8, 4, 8, 8, 12, 16, 20, 24, 40, 32, 32, 44, 56, 80, 112, 16},
};
inline constexpr uint8_t kBandRows22050[3][25] = {
    {10, 4, 8, 4, 8, 8, 12, 20, 24, 24, 16},
    {14, 4, 8, 8, 4, 12, 12, 16, 24, 16, 20, 24, 32, 40, 36},
    {23, 4, 4, 4, 8, 4, 4, 8, 8, 8, 8, 8, 12, 12, 16, 16, 24, 24, 32, 44, 48, 60, 84, 72},
};

// High-band gain code: (symbol + 18, code length) in code order.
inline constexpr uint8_t kHighBandGainCode[37][2] = {
    {25, 10}, {2, 10},  {27, 10}, {0, 10},  {31, 9},  {30, 9},  {23, 8},  {7, 8},   {29, 8},  {26, 8},
    {24, 7},  {10, 5},  {12, 4},  {20, 5},  {22, 6},  {8, 7},   {33, 10}, {32, 13}, {5, 13},  {34, 13},
    {35, 13}, {36, 13}, {3, 13},  {1, 12},  {4, 9},   {6, 9},   {28, 9},  {18, 4},  {16, 4},  {21, 5},
    {9, 5},   {11, 4},  {19, 4},  {14, 3},  {15, 3},  {13, 3},  {17, 3},
};

}  // namespace zantho::wma
