// The decoders' error and result types as the WMA decoders name them.
#pragma once

#include "common/bit_reader.hpp"
#include "common/decoder_error.hpp"

namespace zantho::wma {

using codec::BitReader;
using codec::DecoderError;
using codec::Ok;
template <class T>
using Expected = codec::DecoderResult<T>;
using Status = codec::DecoderStatus;

}  // namespace zantho::wma
