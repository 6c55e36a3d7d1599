// The audio code's name for the stream id space of the host interfaces.
#pragma once

#include "host_api/audio.hpp"
