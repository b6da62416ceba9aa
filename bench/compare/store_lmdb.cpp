/*
 * Keeps the pairs in the unnamed database of an LMDB environment under /dev/shm. An Instance fills
 * it in one write transaction and closes it; a Client opens the environment for itself. Reads
 * share one read-only transaction that is renewed and reset around each call, while each change
 * commits a write transaction of its own.
 */
#include "compare/store_lmdb.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/process_id.h"

namespace zelvik::bench {
namespace {

// An upper limit of 1 GiB on the database; a put that needs more fails, and check then aborts.
constexpr size_t kMapBytes = size_t{1} << 30;

void check(int status, const char* what) {
  if (status == MDB_SUCCESS) return;
  std::fprintf(stderr, "lmdb: %s: %s\n", what, mdb_strerror(status));
  std::abort();
}

MDB_env* openEnvironment(const std::string& directory) {
  MDB_env* env = nullptr;
  check(mdb_env_create(&env), "env_create");
  // The map size and the number of readers are set before mdb_env_open; LMDB refuses to change the
  // reader limit afterwards.
  check(mdb_env_set_mapsize(env, kMapBytes), "set_mapsize");
  check(mdb_env_set_maxreaders(env, 64), "set_maxreaders");
  check(mdb_env_open(env, directory.c_str(), MDB_NOSYNC | MDB_NOMETASYNC | MDB_WRITEMAP, 0600), "env_open");
  return env;
}

// The result points at the string's own bytes, so the string must outlive its use. The cast only
// satisfies the type of mv_data.
MDB_val valueOf(const std::string& text) { return {text.size(), const_cast<char*>(text.data())}; }

}  // namespace

LmdbStore::Instance::Instance(const Workload& work) {
  static int instances = 0;
  directory_ = "/dev/shm/zelvik-bench-lmdb-" + std::to_string(currentProcessId()) + "-" + std::to_string(instances++);
  std::filesystem::create_directories(directory_);
  MDB_env* env = openEnvironment(directory_);
  MDB_txn* txn = nullptr;
  MDB_dbi dbi = 0;
  check(mdb_txn_begin(env, nullptr, 0, &txn), "txn_begin");
  check(mdb_dbi_open(txn, nullptr, 0, &dbi), "dbi_open");
  for (size_t i = 0; i < work.size(); ++i) {
    MDB_val key = valueOf(work.keys[i]);
    MDB_val value = valueOf(work.values[i]);
    check(mdb_put(txn, dbi, &key, &value, 0), "put");
  }
  check(mdb_txn_commit(txn), "commit");
  // LMDB forbids opening an environment twice at once in one process, so this one is closed before
  // a Client opens its own.
  mdb_env_close(env);
}

LmdbStore::Instance::~Instance() {
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

LmdbStore::Client::Client(const Instance& instance) : env_(openEnvironment(instance.directory())) {
  MDB_txn* txn = nullptr;
  check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &txn), "txn_begin");
  check(mdb_dbi_open(txn, nullptr, 0, &dbi_), "dbi_open");
  // Committing, even after no writes, keeps the database handle usable in later transactions; an
  // abort would close it.
  check(mdb_txn_commit(txn), "commit");
  check(mdb_txn_begin(env_, nullptr, MDB_RDONLY, &reader_), "txn_begin");
  // A reset reader keeps its slot but no snapshot, so it does not stop writers from reusing old
  // pages. The renew in get and exists takes a current snapshot.
  mdb_txn_reset(reader_);
}

LmdbStore::Client::~Client() {
  // Transactions must end before their environment is closed.
  mdb_txn_abort(reader_);
  mdb_env_close(env_);
}

void LmdbStore::Client::get(const std::string& key, std::string& out) {
  check(mdb_txn_renew(reader_), "txn_renew");
  MDB_val k = valueOf(key);
  MDB_val v;
  // The value lies in the map and is valid only during the transaction, so it is copied before the
  // reset.
  if (mdb_get(reader_, dbi_, &k, &v) == MDB_SUCCESS) out.assign(static_cast<const char*>(v.mv_data), v.mv_size);
  else out.clear();
  mdb_txn_reset(reader_);
}

// mdb_get hands out a pointer into the map; not copying from it is all
// that an exists asks.
void LmdbStore::Client::exists(const std::string& key, bool& found) {
  check(mdb_txn_renew(reader_), "txn_renew");
  MDB_val k = valueOf(key);
  MDB_val v;
  found = mdb_get(reader_, dbi_, &k, &v) == MDB_SUCCESS;
  mdb_txn_reset(reader_);
}

void LmdbStore::Client::set(const std::string& key, const std::string& value) {
  MDB_txn* txn = nullptr;
  // LMDB admits one writer at a time, so this waits while another process has a write transaction
  // open.
  check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
  MDB_val k = valueOf(key);
  MDB_val v = valueOf(value);
  check(mdb_put(txn, dbi_, &k, &v, 0), "put");
  check(mdb_txn_commit(txn), "commit");
}

void LmdbStore::Client::remove(const std::string& key) {
  MDB_txn* txn = nullptr;
  check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
  MDB_val k = valueOf(key);
  const int status = mdb_del(txn, dbi_, &k, nullptr);
  // An absent key is no error here; the transaction then commits without a change.
  if (status != MDB_NOTFOUND) check(status, "del");
  check(mdb_txn_commit(txn), "commit");
}

// mdb_drop with 0 empties the database and keeps it open, in one write
// transaction: LMDB's own call for removing everything, which frees the
// tree's pages without visiting each key as a delete of every key would.
void LmdbStore::Client::clear() {
  MDB_txn* txn = nullptr;
  check(mdb_txn_begin(env_, nullptr, 0, &txn), "txn_begin");
  check(mdb_drop(txn, dbi_, 0), "drop");
  check(mdb_txn_commit(txn), "commit");
}

}  // namespace zelvik::bench
