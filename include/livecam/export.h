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
