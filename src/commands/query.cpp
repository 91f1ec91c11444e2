// The query builder and runner, and the `query` command. The store lock is
// held from the catalogue read to the last row of the page, so `total` and
// `rows` describe the same state of the mirror.
#include "commands/query.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <optional>

#include "commands/bodies.hpp"
#include "db/mirror.hpp"
#include "state/app_state.hpp"

namespace dlx {

namespace {

using nlohmann::json;

// The comparison operators; the SQL gets the entry of this table, never the page's text.
constexpr std::array<std::string_view, 6> comparison_operators{"=", "!=", "<", ">", "<=", ">="};

std::optional<std::string_view> comparison_operator(std::string_view text) {
  for (std::string_view op : comparison_operators)
    if (op == text) return op;
  return std::nullopt;
}

// A JSON integer within the signed 64-bit range (the parser gives
// non-negative integers as unsigned).
std::optional<std::int64_t> signed_integer(const json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

const json* member(const json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

class Builder {
 public:
  Builder(const TableInfo& table, std::string table_name, bool in_lists_as_rows)
      : table_(table), name_(std::move(table_name)), in_lists_as_rows_(in_lists_as_rows) {}

  bool known(std::string_view column) const {
    return column == "_rid" || column == "_pending" ||
           std::find(table_.columns.begin(), table_.columns.end(), column) != table_.columns.end();
  }

  // "t_k"."c": a column the mirror table lacks is then an error, not a literal.
  std::expected<std::string, std::string> qualified(std::string_view column) const {
    auto quoted = quote_ident(column);
    if (!quoted) return std::unexpected(quoted.error().message);
    return name_ + "." + *quoted;
  }

  std::expected<void, std::string> add_where(const json& where) {
    if (!where.is_array()) return {};
    for (const json& entry : where) {
      if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_string()) continue;
      const std::string& column = entry[0].get_ref<const std::string&>();
      const std::string& op = entry[1].get_ref<const std::string&>();
      if (!known(column)) return std::unexpected("unknown column " + column);
      const json null_value;
      const json& value = entry.size() >= 3 ? entry[2] : null_value;
      auto col = qualified(column);
      if (!col) return std::unexpected(col.error());

      if (auto cmp = comparison_operator(op)) {
        if (value.is_null()) {
          conditions_.push_back(*col + (*cmp == "!=" ? " IS NOT NULL" : " IS NULL"));
        } else {
          conditions_.push_back(*col + " " + std::string(*cmp) + " ?");
          plan_.params.push_back(value);
        }
      } else if (op == "in") {
        if (value.is_array() && !value.empty() && in_lists_as_rows_) {
          conditions_.push_back(*col + " IN (SELECT \"v\" FROM temp.\"_query_in\" WHERE \"slot\"=" +
                                std::to_string(plan_.in_lists.size()) + ")");
          plan_.in_lists.emplace_back(value.begin(), value.end());
        } else if (value.is_array() && !value.empty()) {
          std::string marks;
          for (const json& element : value) {
            marks += marks.empty() ? "?" : ",?";
            plan_.params.push_back(element);
          }
          conditions_.push_back(*col + " IN (" + marks + ")");
        } else {
          conditions_.push_back("0");  // an empty list matches no row
        }
      } else {
        return std::unexpected("unknown operator " + op);
      }
    }
    return {};
  }

  std::expected<void, std::string> add_search(const json& search) {
    if (!search.is_object()) return {};
    const json* text = member(search, "text");
    if (!text || !text->is_string()) return {};
    std::string_view trimmed = trim_unicode_space(text->get_ref<const std::string&>());
    if (trimmed.empty()) return {};
    const json* cols = member(search, "cols");
    if (!cols || !cols->is_array()) return {};

    std::string terms;
    std::size_t count = 0;
    for (const json& c : *cols) {
      if (!c.is_string() || !known(c.get_ref<const std::string&>())) continue;
      auto col = qualified(c.get_ref<const std::string&>());
      if (!col) return std::unexpected(col.error());
      if (count++) terms += " OR ";
      terms += *col + " LIKE ? ESCAPE '\\'";
    }
    if (!count) return {};  // no known column: the text filters nothing
    std::string pattern = search_pattern(trimmed);
    for (std::size_t i = 0; i < count; ++i) plan_.params.emplace_back(pattern);
    conditions_.push_back("(" + terms + ")");
    return {};
  }

  std::expected<void, std::string> add_order(const json& order) {
    if (!order.is_array()) return {};
    for (const json& entry : order) {
      if (!entry.is_array() || entry.empty() || !entry[0].is_string()) continue;
      const std::string& column = entry[0].get_ref<const std::string&>();
      if (!known(column)) continue;
      auto col = qualified(column);
      if (!col) return std::unexpected(col.error());
      bool desc = entry.size() >= 2 && entry[1].is_string() && entry[1].get_ref<const std::string&>() == "desc";
      if (!order_.empty()) order_ += ", ";
      order_ += *col + (desc ? " DESC" : " ASC");
    }
    return {};
  }

  void set_page(const json& spec) {
    if (const json* limit = member(spec, "limit")) {
      if (auto n = signed_integer(*limit)) plan_.limit = std::clamp<std::int64_t>(*n, 1, query_max_limit);
    }
    if (const json* offset = member(spec, "offset")) {
      if (auto n = signed_integer(*offset)) plan_.offset = std::max<std::int64_t>(*n, 0);
    }
  }

  std::expected<QueryPlan, std::string> finish() {
    std::string where;
    for (std::size_t i = 0; i < conditions_.size(); ++i) where += (i ? " AND " : " WHERE ") + conditions_[i];

    std::string columns;
    plan_.columns = {"_rid", "_pending"};
    plan_.columns.insert(plan_.columns.end(), table_.columns.begin(), table_.columns.end());
    for (const std::string& column : plan_.columns) {
      auto col = qualified(column);
      if (!col) return std::unexpected(col.error());
      if (!columns.empty()) columns += ",";
      columns += *col;
    }
    plan_.count_sql = "SELECT COUNT(*) FROM " + name_ + where;
    plan_.page_sql = "SELECT " + columns + " FROM " + name_ + where + (order_.empty() ? "" : " ORDER BY " + order_) +
                     " LIMIT " + std::to_string(plan_.limit) + " OFFSET " + std::to_string(plan_.offset);
    return std::move(plan_);
  }

 private:
  const TableInfo& table_;
  std::string name_;
  std::vector<std::string> conditions_;
  std::string order_;
  bool in_lists_as_rows_;
  QueryPlan plan_;
};

// One code point of UTF-8 at the start of `s`: (code point, length), or
// (invalid, 1) for a byte that starts none.
std::pair<char32_t, std::size_t> decode_front(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || len > s.size()) return {0xFFFFFFFF, 1};
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {0xFFFFFFFF, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

DbResult<void> bind_all(Statement& stmt, const std::vector<json>& params) {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (auto ok = json_to_sql(stmt, static_cast<int>(i + 1), params[i]); !ok) return ok;
  return {};
}

constexpr const char* empty_result = R"({"ready":false,"rows":[],"total":0})";

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    auto [cp, len] = decode_front(text);
    if (!is_unicode_space(cp)) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Back up to the lead byte of the last code point (at most 3 continuation bytes).
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto [cp, len] = decode_front(text.substr(start));
    if (start + len != text.size() || !is_unicode_space(cp)) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string search_pattern(std::string_view text) {
  std::string pattern = "%";
  for (char c : text) {
    if (c == '\\' || c == '%') pattern += '\\';
    pattern += c;
  }
  pattern += '%';
  return pattern;
}

namespace {

std::expected<QueryPlan, std::string> build_plan(const TableInfo& table, const json& spec, bool in_lists_as_rows) {
  auto name = mirror_table_name(table.key);
  if (!name) return std::unexpected(name.error().message);
  Builder builder(table, std::move(*name), in_lists_as_rows);
  if (spec.is_object()) {
    if (const json* where = member(spec, "where"))
      if (auto ok = builder.add_where(*where); !ok) return std::unexpected(ok.error());
    if (const json* search = member(spec, "search"))
      if (auto ok = builder.add_search(*search); !ok) return std::unexpected(ok.error());
    if (const json* order = member(spec, "order"))
      if (auto ok = builder.add_order(*order); !ok) return std::unexpected(ok.error());
    builder.set_page(spec);
  }
  return builder.finish();
}

// Fills temp."_query_in" with the plan's long `in` lists, in one savepoint.
DbResult<void> store_in_lists(Store& store, const std::vector<std::vector<json>>& lists) {
  if (auto ok = store.exec("CREATE TEMP TABLE IF NOT EXISTS \"_query_in\"(\"slot\" INTEGER NOT NULL, \"v\");"
                           "SAVEPOINT query_in; DELETE FROM temp.\"_query_in\";");
      !ok)
    return ok;
  auto filled = [&]() -> DbResult<void> {
    auto insert = store.prepare_cached("INSERT INTO temp.\"_query_in\"(\"slot\",\"v\") VALUES(?1,?2)");
    if (!insert) return std::unexpected(insert.error());
    for (std::size_t slot = 0; slot < lists.size(); ++slot)
      for (const json& value : lists[slot]) {
        if (auto b = insert->bind_int(1, static_cast<std::int64_t>(slot)); !b) return b;
        if (auto b = json_to_sql(*insert, 2, value); !b) return b;
        if (auto r = insert->run(); !r) return r;
      }
    return {};
  }();
  if (!filled) {
    (void)store.exec("ROLLBACK TO query_in; RELEASE query_in;");
    return filled;
  }
  return store.exec("RELEASE query_in;");
}

}  // namespace

std::expected<QueryPlan, std::string> build_query(const TableInfo& table, const json& spec) {
  auto plan = build_plan(table, spec, false);
  if (plan && plan->params.size() > query_max_bound_values) return build_plan(table, spec, true);
  return plan;
}

std::expected<std::string, std::string> run_query(Store& store, std::string_view key, const json& spec) {
  auto tables = list_tables(store);
  if (!tables) return empty_result;
  auto table = std::find_if(tables->begin(), tables->end(), [&](const TableInfo& t) { return t.key == key; });
  if (table == tables->end()) return empty_result;

  auto plan = build_query(*table, spec);
  if (!plan) return std::unexpected(plan.error());
  if (!plan->in_lists.empty()) {
    if (auto ok = store_in_lists(store, plan->in_lists); !ok) return std::unexpected(ok.error().message);
  }
  // The values are only needed by this call's two statements.
  struct EmptyInLists {
    Store& store;
    bool used;
    ~EmptyInLists() {
      if (used) (void)store.exec("DELETE FROM temp.\"_query_in\";");
    }
  } empty_in_lists{store, !plan->in_lists.empty()};

  // Row objects keep their members in sorted order, as every object the
  // program assembles; the keys are escaped once, not per row.
  const std::vector<std::string>& columns = plan->columns;
  std::vector<int> by_name(columns.size());
  std::iota(by_name.begin(), by_name.end(), 0);
  std::sort(by_name.begin(), by_name.end(), [&](int a, int b) { return columns[a] < columns[b]; });
  std::vector<std::string> keys;
  keys.reserve(columns.size());
  for (int i : by_name) keys.push_back(json_text(json(columns[i])) + ":");

  // The answer is written in one buffer, rows first to last; its members
  // are in sorted order (ready, rows, total), and only the total waits for
  // the rows.
  std::string out = std::string(R"({"ready":)") + (table->snap_done ? "true" : "false") + R"(,"rows":[)";
  std::int64_t page_rows = 0;
  {
    auto page = store.prepare(plan->page_sql);
    if (!page) return std::unexpected(page.error().message);
    if (auto ok = bind_all(*page, plan->params); !ok) return std::unexpected(ok.error().message);
    bool first_row = true;
    for (;;) {
      auto more = page->step();
      if (!more) return std::unexpected(more.error().message);
      if (!*more) break;
      const std::size_t row_start = out.size();
      out += first_row ? "{" : ",{";
      for (std::size_t k = 0; k < by_name.size(); ++k) {
        if (k) out += ',';
        out += keys[k];
        page->append_column_json(by_name[k], out);
      }
      out += '}';
      // Room for a page of rows like the first (up to a bound, whatever a
      // first row holds), so that a long page is not copied again each time
      // the buffer grows.
      if (first_row) {
        constexpr std::size_t most_reserved = 16u << 20;
        const std::size_t row_bytes = out.size() - row_start + 1;
        const auto rows_left = static_cast<std::size_t>(plan->limit - 1);
        out.reserve(out.size() + std::min(most_reserved, row_bytes * rows_left));
      }
      first_row = false;
      ++page_rows;
    }
  }
  out += ']';

  // A page that ends before its limit holds the last of the matching rows, so
  // their number is known without counting them again (a second pass over
  // the table). Only a full page, or an empty one past the start, needs it.
  std::int64_t total = plan->offset + page_rows;
  if (page_rows == plan->limit || (page_rows == 0 && plan->offset > 0)) {
    auto count = store.prepare(plan->count_sql);
    if (!count) return std::unexpected(count.error().message);
    if (auto ok = bind_all(*count, plan->params); !ok) return std::unexpected(ok.error().message);
    auto row = count->step();
    if (!row) return std::unexpected(row.error().message);
    total = 0;
    if (*row) {
      auto n = count->get_int(0);
      if (!n) return std::unexpected(n.error().message);
      total = *n;
    }
  }

  out += R"(,"total":)";
  out += std::to_string(total);
  out += '}';
  return out;
}

CommandResult cmd_query(const AppStatePtr& st, const QueryArgs& args) {
  auto result = st->db.with([&](Store& db) { return run_query(db, args.key, args.spec); });
  if (!result) return error_result(std::move(result.error()));
  return json_text_result(std::move(*result));
}

}  // namespace dlx
