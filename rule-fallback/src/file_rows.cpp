#include "file_rows.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "measure_columns.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback {

namespace json = core::json;

namespace {

bool named(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<std::string> usual_columns(std::string_view list_key) {
  if (list_key == "activities") return {"day", "date", "title", "location", "cost", "notes"};
  return {"date", "vendor", "category", "amount", "notes"};
}

namespace {

// What a file's column is, by its name's words.
enum class FileRole { name, money, date, category, notes, count, credit, balance, other };

FileRole file_role(std::string_view key) {
  const auto is = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view word : words) {
      if (key == word) return true;
      // A word of a longer name ("unit_price", "item_name", "qty_sold").
      for (std::size_t at = key.find(word); at != std::string_view::npos; at = key.find(word, at + 1)) {
        const bool starts = at == 0 || key[at - 1] == '_';
        const std::size_t end = at + word.size();
        if (starts && (end == key.size() || key[end] == '_')) return true;
      }
    }
    return false;
  };
  // Counts first: "unit_count" and "qty" are never money. The words of the
  // languages whose files come in most (German, French, Spanish, Italian,
  // Dutch) beside the English ones: "Datum;Händler;Betrag" names a date, a
  // shop and an amount.
  if (is({"quantity", "qty", "count", "units", "stock", "pcs", "pieces", "number", "no", "on_hand", "items", "menge",
          "anzahl", "stück", "stk", "quantité", "quantite", "cantidad", "quantità", "aantal"}))
    return FileRole::count;
  // A bank's export: the money that came in, and what the account held after
  // each line, are none of the row's spending; its debits are.
  if (is({"balance", "running_balance", "saldo", "solde", "kontostand"})) return FileRole::balance;
  if (is({"credit", "credits", "deposit", "deposits", "paid_in", "money_in", "received", "income", "haben",
          "gutschrift", "crédit", "credito", "ingreso", "ingresos"}))
    return FileRole::credit;
  if (is({"debit", "debits", "withdrawal", "withdrawals", "paid_out", "money_out", "payment", "payments", "soll",
          "lastschrift", "débit", "debito", "cargo", "cargos"}))
    return FileRole::money;
  if (is({"price", "cost", "amount", "total", "fee", "fees", "paid", "spent", "charge", "value", "sum", "aud", "usd",
          "eur", "betrag", "summe", "preis", "kosten", "gesamt", "montant", "prix", "coût", "cout", "importe",
          "precio", "importo", "prezzo", "costo", "bedrag", "prijs", "totaal"}))
    return FileRole::money;
  if (is({"date", "day", "when", "on", "datum", "fecha", "jour"})) return FileRole::date;
  if (is({"item", "name", "product", "description", "title", "vendor", "supplier", "shop", "store", "who", "payee",
          "merchant", "thing", "client", "customer", "company", "händler", "kunde", "firma", "haendler", "geschäft", "laden", "artikel", "beschreibung", "bezeichnung",
          "empfänger", "fournisseur", "magasin", "commerçant", "libellé", "libelle", "nom", "proveedor", "tienda",
          "comercio", "nombre", "concepto", "fornitore", "negozio", "articolo", "descrizione", "winkel", "leverancier",
          "omschrijving", "naam"}))
    return FileRole::name;
  if (is({"category", "type", "group", "kind", "class", "kategorie", "catégorie", "categorie", "categoría",
          "categoria"}))
    return FileRole::category;
  if (is({"notes", "note", "comment", "comments", "memo", "details", "remarks", "notiz", "notizen", "bemerkung",
          "bemerkungen", "remarque", "remarques", "commentaire", "notas", "nota", "opmerking"}))
    return FileRole::notes;
  return FileRole::other;
}

// A file's column name as a column of the tool: its words, lower case,
// joined by "_" ("Unit price" is unit_price).
std::string column_key(std::string_view name) {
  const std::string words = builder::normalised_words(name);
  std::string key(core::unicode::trim(words));
  std::replace(key.begin(), key.end(), ' ', '_');
  return key;
}

using ToolColumns = FileRowFit::Columns;

ToolColumns tool_columns(const core::RowPlace& place, const json::Value& data) {
  ToolColumns columns;
  core::RowNames names = core::row_names(place, data);
  columns.all = std::move(names.all);
  columns.numbers = std::move(names.numbers);
  if (columns.all.empty() && place.table) columns.all = usual_columns(place.list);
  const auto money_name = [](std::string_view name) {
    return name == "amount" || name == "cost" || name == "price" || name == "total" || name == "fee";
  };
  for (const std::string& column : columns.all) {
    const bool declared_money = named(place.money_columns, column);
    if (declared_money || (place.money_columns.empty() && money_name(column))) columns.money.push_back(column);
    if (named(place.date_columns, column) || column == "date") columns.dates.push_back(column);
  }
  return columns;
}

// The first of the tool's columns, in `candidates`' order, that no column of
// the file took yet.
std::optional<std::string> first_free(std::span<const std::string> candidates, const std::vector<std::string>& taken) {
  for (const std::string& column : candidates)
    if (!named(taken, column)) return column;
  return std::nullopt;
}

std::optional<std::string> column_for_role(FileRole role, const ToolColumns& tool, const std::vector<std::string>& taken) {
  const auto among = [&](std::initializer_list<std::string_view> names) -> std::optional<std::string> {
    for (std::string_view name : names)
      if (named(tool.all, name) && !named(taken, name)) return std::string(name);
    return std::nullopt;
  };
  switch (role) {
    case FileRole::money: return first_free(tool.money, taken);
    case FileRole::date: return first_free(tool.dates, taken);
    case FileRole::name: {
      if (auto usual = among({"vendor", "title", "name", "item", "description", "who"})) return usual;
      // A tool of its own names ("client, amount, sent"): its first column
      // of words.
      for (const std::string& column : tool.all) {
        const bool words = !named(tool.numbers, column) && !named(tool.money, column) && !named(tool.dates, column);
        if (words && column != "category" && column != "notes" && !named(taken, column)) return column;
      }
      return std::nullopt;
    }
    case FileRole::category: return among({"category", "type", "group"});
    case FileRole::notes: return among({"notes", "note", "details"});
    case FileRole::count:
    case FileRole::credit:
    case FileRole::balance:
    case FileRole::other: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool names_columns(std::span<const std::string> names) {
  const auto known = std::count_if(names.begin(), names.end(), [](const std::string& name) {
    return file_role(column_key(name)) != FileRole::other;
  });
  return known * 2 > static_cast<std::ptrdiff_t>(names.size());
}

std::optional<std::string> FileRowFit::signed_money_column(const json::Value& rows,
                                                           std::span<const std::string> header) const {
  if (!rows.is_array()) return std::nullopt;
  std::optional<std::string> money;
  bool balance = false;
  for (const std::string& name : header) {
    switch (file_role(column_key(name))) {
      case FileRole::credit: return std::nullopt;
      case FileRole::balance: balance = true; break;
      case FileRole::money:
        if (money) return std::nullopt;
        money = name;
        break;
      default: break;
    }
  }
  if (!balance || !money) return std::nullopt;
  bool below = false;
  bool above = false;
  for (const json::Value& row : rows) {
    if (!row.is_object()) continue;
    const auto value = row.find(*money);
    if (value == row.end() || !value->is_number()) continue;
    const double figure = value->get<double>();
    below = below || figure < 0;
    above = above || figure > 0;
  }
  if (below && above) return money;
  return std::nullopt;
}

FileRowKind FileRowFit::kind(const json::Value& row, std::span<const std::string> header) const {
  if (!row.is_object()) return FileRowKind::spending;
  // The roles of the file's columns, worked out once for each header.
  if (roles_header_.size() != header.size() || !std::equal(header.begin(), header.end(), roles_header_.begin())) {
    roles_header_.assign(header.begin(), header.end());
    roles_.clear();
    for (const std::string& name : header) roles_.push_back(static_cast<int>(file_role(column_key(name))));
  }
  const auto figure = [&](const std::string& name) {
    const auto value = row.find(name);
    return value != row.end() && value->is_number() && value->get<double>() != 0.0;
  };
  bool debit = false;
  bool credit = false;
  bool bank = false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
    const auto role = static_cast<FileRole>(roles_[i]);
    if (role == FileRole::credit || role == FileRole::balance) bank = true;
    if (role == FileRole::credit && figure(name)) credit = true;
    if (role == FileRole::money && figure(name)) debit = true;
  }
  if (!bank) return FileRowKind::spending;
  // "Opening balance", "Balance brought forward": what the account held,
  // no line of its own.
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (static_cast<FileRole>(roles_[i]) != FileRole::name) continue;
    const auto value = row.find(header[i]);
    if (value == row.end() || !value->is_string()) continue;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.find("alance") == std::string::npos && text.find("ALANCE") == std::string::npos) continue;
    const std::string words = builder::normalised_words(text);
    for (std::string_view line : {" opening balance ", " closing balance ", " balance brought forward ",
                                  " balance carried forward ", " starting balance ", " ending balance "})
      if (words.find(line) != std::string::npos) return FileRowKind::balance;
  }
  if (credit && !debit) return FileRowKind::credit;
  return FileRowKind::spending;
}

json::Value fit_file_row(const json::Value& row, std::span<const std::string> header, const core::RowPlace& place,
                         const json::Value& data) {
  return FileRowFit(place, data)(row, header);
}

FileRowFit::FileRowFit(const core::RowPlace& place, const json::Value& data) : tool_(tool_columns(place, data)) {}

std::vector<std::pair<std::string, std::string>> FileRowFit::placement(std::span<const std::string> header,
                                                                       const std::vector<bool>& present) const {
  const ToolColumns& tool = tool_;
  std::vector<std::string> taken;
  // Names first, so that a file's "amount" goes to the tool's "amount"
  // even when its "price" comes before it; then by kind; then as they are.
  std::vector<std::pair<std::string, std::string>> placed;  // file column, tool column
  std::vector<std::string> left;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
    if (!present[i]) continue;
    const std::string key = column_key(name);
    if (!key.empty() && named(tool.all, key) && !named(taken, key)) {
      // A count never lands in a money column, even one of its name.
      if (!(file_role(key) == FileRole::count && named(tool.money, key))) {
        taken.push_back(key);
        placed.emplace_back(name, key);
        continue;
      }
    }
    left.push_back(name);
  }
  // Of a file's columns of money beside a count ("Qty"), what a line comes
  // to ("Line total", "Amount") goes to the tool's money before what one of
  // the things costs ("Price", "Unit price").
  const bool counted = std::any_of(header.begin(), header.end(), [&](const std::string& name) {
    return present[static_cast<std::size_t>(&name - header.data())] && file_role(column_key(name)) == FileRole::count;
  });
  const auto each_price = [](const std::string& key) {
    for (std::string_view word : {"price", "unit", "each", "rate", "preis", "prix", "precio", "prezzo", "prijs"})
      if (key == word || key.starts_with(std::string(word) + "_") || key.ends_with("_" + std::string(word)))
        return true;
    return false;
  };
  if (counted) {
    std::stable_partition(left.begin(), left.end(), [&](const std::string& name) {
      const std::string key = column_key(name);
      return !(file_role(key) == FileRole::money && each_price(key));
    });
  }
  for (const std::string& name : left) {
    const std::string key = column_key(name);
    const FileRole role = file_role(key);
    // Money that came in and an account's balance are no column of the row
    // unless the tool has one of that name (above).
    if (role == FileRole::credit || role == FileRole::balance) continue;
    std::optional<std::string> column = column_for_role(role, tool, taken);
    if (!column) {
      std::string own = key.empty() ? std::string("column") : key;
      while (named(taken, own) || (named(tool.all, own) && named(tool.money, own))) own += "_count";
      column = own;
    }
    taken.push_back(*column);
    placed.emplace_back(name, *column);
  }
  return placed;
}

json::Value FileRowFit::operator()(const json::Value& row, std::span<const std::string> header) const {
  json::Value copy = row;
  return (*this)(std::move(copy), header);
}

json::Value FileRowFit::operator()(json::Value&& row, std::span<const std::string> header) const {
  if (!row.is_object()) return std::move(row);
  json::Value fitted = json::Value::object();
  if (const auto id = row.find("id"); id != row.end()) fitted["id"] = *id;
  // The rows of a file mostly hold every column: where each goes is worked
  // out once for each set of columns a row holds.
  std::vector<bool> present(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) present[i] = row.contains(header[i]);
  if (present != cached_present_ || !cached_) {
    cached_placement_ = placement(header, present);
    cached_measures_.clear();
    for (const auto& placed : cached_placement_)
      cached_measures_.push_back(measure_column(placed.second, named(tool_.numbers, placed.second)));
    cached_present_ = std::move(present);
    cached_ = true;
  }
  for (std::size_t i = 0; i < cached_placement_.size(); ++i) {
    const auto& [name, column] = cached_placement_[i];
    json::Value& value = fitted[column];
    value = std::move(row.at(name));
    // A measure in a column of that measure, in the column's unit ("82.3 kg"
    // in weight_kg, "180 lb" too).
    if (!value.is_string()) continue;
    const std::optional<MeasureColumn>& keeps = cached_measures_[i];
    if (!keeps) continue;
    const std::optional<core::written::Measure> measure = core::written::measure_cell(value.get_ref<const std::string&>());
    if (!measure) continue;
    if (keeps->text) {
      if (measure->kind == keeps->kind) value = measure->written;
    } else if (const std::optional<double> in_unit = core::written::measure_in(*measure, keeps->unit)) {
      value = *in_unit;
    }
  }
  if (named(tool_.all, "date") && !fitted.contains("date")) {
    if (const auto date = row.find("date"); date != row.end()) fitted["date"] = *date;
  }
  return fitted;
}

}  // namespace quorvel::fallback
