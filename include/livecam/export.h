#pragma once

// Marks what liblivecam exports; everything else stays hidden.
#if defined(_WIN32)
#if defined(LIVECAM_BUILDING)
#define LIVECAM_API __declspec(dllexport)
#else
#define LIVECAM_API __declspec(dllimport)
#endif
#else
#define LIVECAM_API __attribute__((visibility("default")))
#endif

// The calling convention of every exported C function: the C one, whatever the host
// compiler's default.
#if defined(_WIN32)
#define LIVECAM_CALL __cdecl
#else
#define LIVECAM_CALL
#endif
