// The stores that the side-by-side benchmarks run the same workload on.
// Each is a struct with:
//   kName             its name in benchmark names and in the report;
//   Instance          one store holding a workload's pairs, made and filled
//                     by the benchmark process and removed by its destructor;
//                     forked workers receive a copy of the object and reach
//                     the same store through it;
//   Client            one process's connection to an instance:
//                     get(key, out) copies the key's value into `out` (the
//                     empty text when the key is absent),
//                     exists(key, found) tells whether the key is stored,
//                     without copying its value,
//                     set(key, value) stores it, new or replaced,
//                     remove(key) removes it,
//                     clear() removes every pair, the way a user of that
//                     store empties it,
//                     finish() completes whatever a pipelining client still
//                     has in flight (its results land in the last `out` or
//                     `found` named).
// Every operation is one atomic step of the store's own (a call under the
// channel's lock, a transaction, a command), as a user of each would make it.
#pragma once

#include "compare/store_boost.h"
#include "compare/store_lmdb.h"
#include "compare/store_redis.h"
#include "compare/store_zelvik.h"
