// LMDB: a B+tree in a memory-mapped file, one environment per store in the
// shared-memory file system, so that it keeps no more on disk than zelvik
// does. Opened with MDB_NOSYNC | MDB_NOMETASYNC | MDB_WRITEMAP: no flushes,
// writes straight into the map, the fastest setting LMDB has for data that
// need not survive the machine. A get renews one read transaction that the
// client keeps; a set is one write transaction.
#pragma once

#include <lmdb.h>

#include <string>

#include "support/benchmark_workload.h"

namespace zelvik::bench {

struct LmdbStore {
  static constexpr const char* kName = "lmdb";

  class Instance {
   public:
    explicit Instance(const Workload& work);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    const std::string& directory() const { return directory_; }

   private:
    std::string directory_;
  };

  class Client {
   public:
    explicit Client(const Instance& instance);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void get(const std::string& key, std::string& out);
    void exists(const std::string& key, bool& found);
    void set(const std::string& key, const std::string& value);
    void remove(const std::string& key);
    void clear();
    void finish() {}

   private:
    MDB_env* env_ = nullptr;
    MDB_dbi dbi_ = 0;
    MDB_txn* reader_ = nullptr;  // reset between gets, renewed for each
  };
};

}  // namespace zelvik::bench
