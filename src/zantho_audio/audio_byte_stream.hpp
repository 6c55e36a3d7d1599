// The audio code's name for the shared stream reader of the host interfaces.
#pragma once

#include "host_api/audio.hpp"
