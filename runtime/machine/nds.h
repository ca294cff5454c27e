// The emulated machine: run configuration, logging, scheduler, guest
// threads and interrupts, boot and end of run. Machine and video files
// include it whole; the CPU layer includes only the parts it uses.
#pragma once

#include "boot.h"
#include "config.h"
#include "log.h"
#include "sched.h"
#include "threads.h"
