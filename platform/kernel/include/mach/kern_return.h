#pragma once

// Results of kernel routines: 0 for success.

typedef int kern_return_t;

#define KERN_SUCCESS 0
