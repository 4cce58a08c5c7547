#pragma once

// Clang's thread-safety annotations, which -Wthread-safety checks at compile time: which
// lock guards a member, which lock a function expects held. Other compilers see nothing.

#if defined(__clang__)
#define LIVECAM_THREAD_ANNOTATION(attribute) __attribute__((attribute))
#else
#define LIVECAM_THREAD_ANNOTATION(attribute)
#endif

// A class that is a lock, and a class whose objects hold one for their scope.
#define LIVECAM_CAPABILITY(name) LIVECAM_THREAD_ANNOTATION(capability(name))
#define LIVECAM_SCOPED_CAPABILITY LIVECAM_THREAD_ANNOTATION(scoped_lockable)

// A member read and written only with the lock held; a pointer whose target is.
#define LIVECAM_GUARDED_BY(lock) LIVECAM_THREAD_ANNOTATION(guarded_by(lock))
#define LIVECAM_PT_GUARDED_BY(lock) LIVECAM_THREAD_ANNOTATION(pt_guarded_by(lock))

// A function called with the locks held; one that takes or gives them up.
#define LIVECAM_REQUIRES(...) LIVECAM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define LIVECAM_ACQUIRE(...) LIVECAM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LIVECAM_RELEASE(...) LIVECAM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

// A function that takes the locks shared, as one of several readers.
#define LIVECAM_ACQUIRE_SHARED(...) \
    LIVECAM_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
