// The decoders' error and result types as the ASF reader and its decoder entry types name them.
#pragma once

#include "common/decoder_error.hpp"

namespace zantho::asf {

using codec::DecoderError;
using codec::Ok;
template <class T>
using Expected = codec::DecoderResult<T>;
using Status = codec::DecoderStatus;

}  // namespace zantho::asf
