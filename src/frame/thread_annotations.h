// The attributes of clang's thread-safety analysis, spelled as macros that
// are empty on compilers without them. With them the compiler checks the
// lock contracts of the code: what each lock guards and which lock a
// function needs, holds on return or must not hold when called. The build
// `native-thread-safety` (CMakePresets.json) makes every breach an error.
#pragma once

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define ZELVIK_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef ZELVIK_THREAD_ANNOTATION
#define ZELVIK_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(kind) ZELVIK_THREAD_ANNOTATION(capability(kind))
// A type whose objects hold a lock from their construction to their
// destruction.
#define SCOPED_CAPABILITY ZELVIK_THREAD_ANNOTATION(scoped_lockable)

// A field read or written only while the lock is held.
#define GUARDED_BY(lock) ZELVIK_THREAD_ANNOTATION(guarded_by(lock))

// A function called only while the locks are held, which it leaves held.
#define REQUIRES(...) ZELVIK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the locks and returns holding them.
#define ACQUIRE(...) ZELVIK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that may take the locks, and holds them on return exactly when
// it returns `success`: the code that needs them runs on that branch only.
#define TRY_ACQUIRE(...) ZELVIK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that releases locks its caller holds.
#define RELEASE(...) ZELVIK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the locks itself, and so is never called holding
// them.
#define EXCLUDES(...) ZELVIK_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// A function whose body the analysis does not check, for the few whose
// locking it cannot follow; each use says why.
#define NO_THREAD_SAFETY_ANALYSIS ZELVIK_THREAD_ANNOTATION(no_thread_safety_analysis)
