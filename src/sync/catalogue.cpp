// The catalogue step: the bootstrap's `tables` decide which mirror tables
// exist. Unchanged definitions keep their rows, shadow rows and snapshot
// progress; changed ones are recreated empty; gone ones are dropped.
//
// SQLite compares table and column names without regard to letter case, so
// a member is skipped when two of its columns differ only in case, when a
// column is named like one of ours (`_rid`, `_pending`), or when its key
// differs only in case from another member's key: otherwise its CREATE TABLE
// would fail and every session after it with it. Gone tables are dropped
// before any table is created, so that dropping "t_Rooms" cannot take the
// freshly made "t_rooms" with it.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "db/mirror.hpp"
#include "sync/sync.hpp"

namespace dlx {
namespace {

struct TableDef {
  std::vector<std::string> columns;
  std::vector<std::string> pk;
  std::int64_t version = 1;
  bool provider = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> string_list(const nlohmann::json& def, const char* member) {
  std::vector<std::string> out;
  if (!def.is_object()) return out;
  auto it = def.find(member);
  if (it == def.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

TableDef read_def(const nlohmann::json& def) {
  TableDef d;
  d.columns = string_list(def, "columns");
  d.pk = string_list(def, "pk");
  if (def.is_object()) {
    auto v = def.find("version");
    if (v != def.end() && v->is_number_integer() &&
        !(v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      d.version = v->get<std::int64_t>();
    auto p = def.find("provider");
    d.provider = p != def.end() && p->is_boolean() && p->get<bool>();
  }
  return d;
}

bool usable(const TableDef& d) {
  if (d.columns.empty() || d.pk.empty()) return false;
  std::set<std::string> seen;
  for (const auto& c : d.columns) {
    if (!is_valid_name(c)) return false;
    std::string l = lower(c);
    if (l == "_rid" || l == "_pending" || !seen.insert(l).second) return false;
  }
  return std::all_of(d.pk.begin(), d.pk.end(), [](const std::string& k) { return is_valid_name(k); });
}

DbResult<void> run(Store& store, std::string_view sql, std::initializer_list<std::string_view> texts) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  int i = 1;
  for (auto t : texts)
    if (auto b = stmt->bind_text(i++, t); !b) return b;
  return stmt->run();
}

DbResult<void> apply_in_transaction(Store& store, const nlohmann::json& tables) {
  auto stored_list = list_tables(store);
  if (!stored_list) return std::unexpected(stored_list.error());
  std::map<std::string, TableInfo> stored;
  for (auto& t : *stored_list) stored.emplace(t.key, std::move(t));

  std::map<std::string, int> key_case_count;
  for (const auto& [key, def] : tables.items()) ++key_case_count[lower(key)];

  // Gone tables first (a skipped member still counts as present).
  for (const auto& [key, info] : stored) {
    if (tables.contains(key)) continue;
    auto name = mirror_table_name(key);
    if (name) {
      if (auto r = store.exec("DROP TABLE IF EXISTS " + *name + ";"); !r) return r;
    }
    if (auto r = run(store, "DELETE FROM _tables WHERE key=?1", {key}); !r) return r;
    if (auto r = run(store, "DELETE FROM _shadow WHERE key=?1", {key}); !r) return r;
    if (auto r = forget_unseen(store, key); !r) return r;
  }

  nlohmann::json providers = nlohmann::json::array();
  for (const auto& [key, raw] : tables.items()) {  // ascending key order
    TableDef def = read_def(raw);
    if (def.provider) providers.push_back(key);
    if (!is_valid_name(key) || key_case_count[lower(key)] > 1 || !usable(def)) continue;

    auto it = stored.find(key);
    bool changed = it == stored.end() || it->second.version != def.version || it->second.columns != def.columns ||
                   it->second.pk != def.pk;
    if (!changed) continue;

    if (auto r = create_mirror_table(store, key, def.columns); !r) return r;
    if (auto r = run(store, "DELETE FROM _shadow WHERE key=?1", {key}); !r) return r;
    if (auto r = forget_unseen(store, key); !r) return r;
    auto stmt = store.prepare(
        "INSERT OR REPLACE INTO _tables(key,version,columns,pk,snap_done,snap_next) VALUES(?1,?2,?3,?4,0,NULL)");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, key); !b) return b;
    if (auto b = stmt->bind_int(2, def.version); !b) return b;
    if (auto b = stmt->bind_text(3, json_text(nlohmann::json(def.columns))); !b) return b;
    if (auto b = stmt->bind_text(4, json_text(nlohmann::json(def.pk))); !b) return b;
    if (auto r = stmt->run(); !r) return r;
  }
  if (auto r = meta_set(store, "providers", json_text(providers)); !r) return r;
  return {};
}

}  // namespace

DbResult<void> apply_catalogue(Store& store, const nlohmann::json& tables) {
  auto tx = Transaction::begin(store);
  if (!tx) return std::unexpected(tx.error());
  static const nlohmann::json empty = nlohmann::json::object();
  if (auto r = apply_in_transaction(store, tables.is_object() ? tables : empty); !r) return r;  // tx rolls back
  return tx->commit();
}

}  // namespace dlx
