// The outbox push: the oldest pending operations go to the server in one
// POST per batch, and the whole answer of a batch is applied in one
// transaction. Nothing is written before the answer arrives, so a lost answer
// sends the same operations (same op_uuid) again later.
//
// A verdict "in_progress", "pending" or "sending" leaves the operation queued
// (nothing in the program would ever move an operation out of 'sending').
// A pass after which every operation of its batch is still pending ends the
// push as stalled, so the cycle pauses before sending the batch again.
#include <algorithm>
#include <set>

#include "db/reconcile.hpp"
#include "sync/sync.hpp"
#include "sync/sync_internal.hpp"
#include "util/clock.hpp"
#include "util/json_limits.hpp"

namespace dlx {

using namespace sync_detail;
namespace {

constexpr int kBatchOps = 50;
constexpr std::size_t kBatchBytes = 3'000'000;
constexpr std::int64_t kRefmapAge = 604800;

struct OutboxOp {
  std::int64_t id = 0;
  std::string op_uuid, action, body, base;
};

DbResult<std::vector<OutboxOp>> select_batch(Store& store) {
  auto stmt = store.prepare(
      "SELECT id, op_uuid, action, body, COALESCE(base,'[]') FROM _outbox WHERE state='pending' ORDER BY id LIMIT ?1");
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_int(1, kBatchOps); !b) return std::unexpected(b.error());
  std::vector<OutboxOp> ops;
  std::size_t bytes = 0;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    OutboxOp op{stmt->column_int(0), stmt->column_text(1), stmt->column_text(2), stmt->column_text(3),
                stmt->column_text(4)};
    bytes += op.body.size();
    if (!ops.empty() && bytes > kBatchBytes) break;  // the first always goes; no smaller one jumps the queue
    ops.push_back(std::move(op));
  }
  return ops;
}

nlohmann::json parse_or(const std::string& text, nlohmann::json fallback) {
  auto v = parse_untrusted_json(text).value;
  return v.is_discarded() ? std::move(fallback) : std::move(v);
}

std::string text_member(const nlohmann::json& obj, const char* name, std::string fallback) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

std::optional<std::string> opt_text_member(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  if (it != obj.end() && it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

DbResult<std::string> touches_of(Store& store, const std::string& op_uuid) {
  auto stmt = store.prepare("SELECT touches FROM _outbox WHERE op_uuid=?1");
  if (!stmt) return std::string("[]");
  if (!stmt->bind_text(1, op_uuid)) return std::string("[]");
  auto row = stmt->step();
  if (!row || !*row) return std::string("[]");
  return stmt->column_text(0);
}

DbResult<void> exec_bound(Store& store, std::string_view sql, auto&& bind) {
  auto stmt = store.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = bind(*stmt); !b) return b;
  return stmt->run();
}

// Replaces every string value `reference` by `value` in the bodies of the
// pending operations. Values only: an object key that happens to read like
// a reference is a name, not a row. Bodies that do not parse stay as they are.
DbResult<void> rewrite_references(Store& store, const std::string& reference, const nlohmann::json& value) {
  const std::string quoted = json_text(nlohmann::json(reference));
  std::vector<std::pair<std::int64_t, std::string>> rewritten;
  {
    auto stmt = store.prepare("SELECT id, body FROM _outbox WHERE state='pending' AND instr(body, ?1) > 0");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_text(1, quoted); !b) return b;
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto body = nlohmann::json::parse(stmt->column_text(1), nullptr, false);
      if (body.is_discarded()) continue;
      bool changed = false;
      std::vector<nlohmann::json*> todo{&body};
      while (!todo.empty()) {
        nlohmann::json* node = todo.back();
        todo.pop_back();
        if (node->is_string()) {
          if (node->get_ref<const std::string&>() == reference) {
            *node = value;
            changed = true;
          }
        } else if (node->is_structured()) {
          for (auto& child : *node) todo.push_back(&child);
        }
      }
      if (changed) rewritten.emplace_back(stmt->column_int(0), json_text(body));
    }
  }
  // Plain names rather than structured bindings: clang 14 (the fuzz build)
  // cannot capture those in a lambda.
  for (const auto& entry : rewritten) {
    const auto id = entry.first;
    const auto& body = entry.second;
    if (auto r = exec_bound(store, "UPDATE _outbox SET body=?1 WHERE id=?2",
                            [&](Statement& s) -> DbResult<void> {
                              if (auto b = s.bind_text(1, body); !b) return b;
                              return s.bind_int(2, id);
                            });
        !r)
      return r;
  }
  return {};
}

DbResult<void> apply_server_ids(Store& store, const nlohmann::json& server_ids, const std::set<std::string>& made,
                                std::int64_t now) {
  if (!server_ids.is_object()) return {};
  for (const auto& item : server_ids.items()) {  // ascending key order
    const std::string local = item.key();
    // Only a row this batch named can have been given a server id by its
    // answer: any other key would rewrite references the server never saw.
    if (!made.contains(local)) continue;
    const nlohmann::json& value = item.value();
    std::string value_json = json_text(value);
    std::string value_text = value.is_string() ? value.get<std::string>() : value_json;
    if (auto r = rewrite_references(store, "@ref:" + local, value); !r) return r;
    if (auto r = exec_bound(store, "INSERT OR REPLACE INTO _refmap(local, server, at) VALUES (?1, ?2, ?3)",
                            [&](Statement& s) -> DbResult<void> {
                              if (auto b = s.bind_text(1, local); !b) return b;
                              if (auto b = s.bind_text(2, value_text); !b) return b;
                              return s.bind_int(3, now);
                            });
        !r)
      return r;
    if (auto r = exec_bound(store, "DELETE FROM _refmap WHERE at < ?1",
                            [&](Statement& s) { return s.bind_int(1, now - kRefmapAge); });
        !r)
      return r;

    // Identifier columns of pending rows in tables that hold shadow rows.
    std::set<std::string> shadowed;
    {
      auto stmt = store.prepare("SELECT DISTINCT key FROM _shadow");
      if (!stmt) return std::unexpected(stmt.error());
      for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        shadowed.insert(stmt->column_text(0));
      }
    }
    auto tables = list_tables(store);
    if (!tables) return std::unexpected(tables.error());
    for (const auto& table : *tables) {
      if (!shadowed.contains(table.key)) continue;
      auto table_name = quote_ident({"t", table.key});
      if (!table_name) continue;  // not a name we would ever have created
      for (const auto& column : table.columns) {
        if (column.size() < 3 || !column.ends_with("_id")) continue;
        auto column_name = quote_ident(column);
        if (!column_name) continue;
        std::string sql = "UPDATE " + *table_name + " SET " + *column_name + "=?1 WHERE \"_pending\"=1 AND " +
                          *table_name + "." + *column_name + "=?2";
        if (auto r = exec_bound(store, sql,
                                [&](Statement& s) -> DbResult<void> {
                                  if (auto b = s.bind_json(1, value); !b) return b;
                                  return s.bind_text(2, local);
                                });
            !r)
          return r;
      }
    }
  }
  return {};
}

// Applies one verdict (of an operation of the batch just sent); `made` holds
// the "local:" row ids that the batch's operations named.
DbResult<void> apply_result(Store& store, const nlohmann::json& result, const std::set<std::string>& made,
                            std::int64_t now) {
  std::string op_uuid = text_member(result, "op_uuid", "");
  std::string status = text_member(result, "status", "rejected");
  if (status == "in_progress" || status == "pending" || status == "sending") return {};

  if (status == "applied") {
    auto ids = result.find("server_ids");
    if (ids != result.end())
      if (auto r = apply_server_ids(store, *ids, made, now); !r) return r;
    auto touches = touches_of(store, op_uuid);
    if (auto r = exec_bound(store, "DELETE FROM _outbox WHERE op_uuid=?1",
                            [&](Statement& s) { return s.bind_text(1, op_uuid); });
        !r)
      return r;
    return reconcile_touches(store, *touches);
  }

  auto touches = touches_of(store, op_uuid);
  auto error = opt_text_member(result, "error");
  auto message = opt_text_member(result, "message");
  if (auto r = exec_bound(store,
                          "UPDATE _outbox SET state=?1, error=?2, message=?3, result=?4, updated_at=?5 WHERE op_uuid=?6",
                          [&](Statement& s) -> DbResult<void> {
                            if (auto b = s.bind_text(1, status); !b) return b;
                            if (auto b = error ? s.bind_text(2, *error) : s.bind_null(2); !b) return b;
                            if (auto b = message ? s.bind_text(3, *message) : s.bind_null(3); !b) return b;
                            if (auto b = s.bind_text(4, json_text(result)); !b) return b;
                            if (auto b = s.bind_int(5, now); !b) return b;
                            return s.bind_text(6, op_uuid);
                          });
      !r)
    return r;
  return reconcile_touches(store, *touches);
}

// The "local:" row ids that the batch's operations name: in their bodies
// (as an id, or behind "@ref:") and among the rows they touch. Only these
// can the server have been told of, so only these can it give an id to.
DbResult<std::set<std::string>> local_ids_of(Store& store, const std::vector<OutboxOp>& batch) {
  std::set<std::string> named;
  auto note = [&](const nlohmann::json& value) {
    if (!value.is_string()) return;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with("@ref:")) text.remove_prefix(5);
    if (text.starts_with("local:")) named.emplace(text);
  };
  for (const auto& op : batch) {
    std::vector<nlohmann::json> todo{nlohmann::json::parse(op.body, nullptr, false)};
    while (!todo.empty()) {
      nlohmann::json node = std::move(todo.back());
      todo.pop_back();
      if (node.is_structured()) {
        for (auto& child : node) todo.push_back(std::move(child));
      } else {
        note(node);
      }
    }
    auto touches = touches_of(store, op.op_uuid);
    if (!touches) return std::unexpected(touches.error());
    auto parsed = nlohmann::json::parse(*touches, nullptr, false);
    if (!parsed.is_array()) continue;
    for (const auto& touch : parsed)
      if (touch.is_array() && touch.size() == 2) note(touch[1]);
  }
  return named;
}

DbResult<std::size_t> still_pending(Store& store, const std::vector<OutboxOp>& batch) {
  std::size_t count = 0;
  auto stmt = store.prepare("SELECT 1 FROM _outbox WHERE op_uuid=?1 AND state='pending'");
  if (!stmt) return std::unexpected(stmt.error());
  for (const auto& op : batch) {
    stmt->reset();
    if (auto b = stmt->bind_text(1, op.op_uuid); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (*row) ++count;
  }
  stmt->reset();
  return count;
}

// The POST body: {"ops": [{action, base, body, op_uuid}, ...]} in batch order.
nlohmann::json ops_request_body(const std::vector<OutboxOp>& batch) {
  nlohmann::json ops = nlohmann::json::array();
  for (const auto& op : batch) {
    nlohmann::json item = nlohmann::json::object();
    item["action"] = op.action;
    item["base"] = parse_or(op.base, nlohmann::json::array());
    item["body"] = parse_or(op.body, nlohmann::json::object());
    item["op_uuid"] = op.op_uuid;
    ops.push_back(std::move(item));
  }
  nlohmann::json body = nlohmann::json::object();
  body["ops"] = std::move(ops);
  return body;
}

}  // namespace

boost::asio::awaitable<std::expected<PushOutcome, ApiError>> push_outbox(AppStatePtr st, SyncRun run) {
  PushOutcome fenced;
  fenced.fenced = true;
  ApiContext ctx = context_of(*st, run.session);
  for (;;) {
    // Fenced too: the next account's changes must never go out with this run's token.
    auto batch = with_run_store(*st, run, [](Store& s) { return select_batch(s); });
    if (!batch) co_return fenced;
    if (!*batch) co_return std::unexpected(local_db_error(batch->error()));
    if ((*batch)->empty()) co_return PushOutcome{};
    const std::vector<OutboxOp> ops = std::move(**batch);

    std::size_t n = ops.size();
    publish_status(*st, run.session, [&](Status& s) {
      s.state = "syncing";
      s.message = "Sending " + std::to_string(n) + " change" + (n == 1 ? "" : "s");
    });

    nlohmann::json body = ops_request_body(ops);
    ApiResult answer = co_await api_post(ctx, "ops", std::move(body), 60);
    if (!answer) co_return std::unexpected(answer.error());

    std::vector<nlohmann::json> results;
    if (answer->is_object())
      if (auto r = answer->find("results"); r != answer->end() && r->is_array())
        for (const auto& item : *r) results.push_back(item.is_object() ? item : nlohmann::json::object());

    bool in_progress = false;
    std::size_t left_pending = 0;
    std::size_t answered = 0;  // operations of the batch that got a verdict
    std::int64_t now = std::max<std::int64_t>(unix_now(), 0);
    auto applied = with_run_store(*st, run, [&](Store& db) -> DbResult<void> {
      auto tx = Transaction::begin(db);
      if (!tx) return std::unexpected(tx.error());
      auto made = local_ids_of(db, ops);
      if (!made) return std::unexpected(made.error());
      // A verdict counts only for an operation of this batch, and only once:
      // one for an operation queued after the batch left, or for one already
      // refused, must not delete or overwrite it.
      std::set<std::string> unanswered;
      for (const auto& op : ops) unanswered.insert(op.op_uuid);
      for (const auto& result : results) {
        if (unanswered.erase(text_member(result, "op_uuid", "")) == 0) continue;
        ++answered;
        if (text_member(result, "status", "rejected") == "in_progress") in_progress = true;
        if (auto r = apply_result(db, result, *made, now); !r) return r;
      }
      auto pending = still_pending(db, ops);
      if (!pending) return std::unexpected(pending.error());
      left_pending = *pending;
      return tx->commit();
    });
    if (!applied) co_return fenced;
    if (!*applied) co_return std::unexpected(local_db_error(applied->error()));
    publish_status(*st, run.session, [](Status&) {});  // fresh counts
    std::vector<std::string> keys = all_table_keys(*st);
    (void)emit_tables_changed(st->events, keys);

    if (left_pending == n) {
      PushOutcome stalled;
      stalled.stalled = true;
      co_return stalled;
    }
    if (in_progress || answered < n) co_return PushOutcome{};
  }
}

}  // namespace dlx
