// The decoders' error and result types as the WMV decoders name them.
#pragma once

#include "common/decoder_error.hpp"

namespace zantho::wmv {

using codec::DecoderError;
using codec::Ok;
template <class T>
using Expected = codec::DecoderResult<T>;
using Status = codec::DecoderStatus;

}  // namespace zantho::wmv
