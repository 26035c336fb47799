/*
 * Turns a result record into JSON and reads it back, checking the JSON strictly. One set of
 * templated Write functions walks the record's fields in sorted key order. They feed either
 * JsonObjectOut, which builds a QJsonObject, or JsonTextOut, which appends indented text straight
 * into a string. Both sinks take the same calls: Key, then a value or Begin/End. On the way back
 * in, Reader refuses unknown keys, missing keys and wrong types by throwing Refusal, and Guarded
 * turns that into an error text. MachineHash salts and hashes a machine id with SHA-256.
 */
#include "results/result_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSysInfo>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "bench/levels.h"

namespace lumbrix {

namespace {

// Builds the QString from the view's size rather than from a terminating null, so views that are
// not null-terminated work.
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// The two ends the record's shape is written to: a QJsonObject, and indented
// text made directly, byte for byte what QJsonDocument::toJson(Indented) makes
// of that object (history --json writes thousands of records, and building a
// document of each costs most of its time). Keys come in the order
// QJsonObject keeps them, sorted, so the text end can write them as they come.
class JsonObjectOut {
public:
  // The key is held until the next value or Begin uses it; keys are only the format's ASCII names,
  // so Latin-1 is enough.
  void Key(std::string_view key) { key_ = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }
  void Null() { Put(QJsonValue()); }
  void Bool(bool b) { Put(b); }
  void Int(std::int64_t n) { Put(static_cast<qint64>(n)); }
  // JSON has no infinity or NaN: a figure that is none is null.
  void Number(double d) { Put(std::isfinite(d) ? QJsonValue(d) : QJsonValue()); }
  void Text(std::string_view utf8) { Put(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))); }
  // Captures the pending key now, because the keys written inside this container will overwrite
  // key_ before End puts it into its parent.
  void Begin(bool array) { open_.push_back({array, {}, {}, key_}); }
  // Pops the finished container and restores key_ to the key it was opened under, so Put files it
  // under that key in the parent. When the stack empties, it is the root and becomes the result.
  void End() {
    Open done = std::move(open_.back());
    open_.pop_back();
    key_ = done.key;
    if (open_.empty()) result_ = std::move(done.object);
    else done.array ? Put(done.items) : Put(done.object);
  }
  // Meant to be called once, after the root's End; the result is moved out.
  QJsonObject Result() { return std::move(result_); }

private:
  // One open container; only one of object and items is used, chosen by array.
  struct Open {
    bool array;
    QJsonObject object;
    QJsonArray items;
    QString key;  // its key in the one around it
  };
  // A value goes into the innermost open container; Put needs at least one Begin first, since
  // back() on an empty stack is undefined.
  void Put(const QJsonValue& v) {
    Open& top = open_.back();
    if (top.array) top.items.append(v);
    else top.object.insert(key_, v);
  }
  // Innermost open container last.
  std::vector<Open> open_;
  QString key_;
  QJsonObject result_;
};

// Writes four spaces per nesting level, ",\n" between items, and "key": before each value in an
// object, tracked per open container by Open::empty.
class JsonTextOut {
public:
  // The reserve is only a size hint; the string grows past it as needed.
  explicit JsonTextOut(std::size_t expectedSize = 0) { out_.reserve(expectedSize); }
  void Key(std::string_view key) { key_ = key; }
  void Null() { Item(), out_ += "null"; }
  void Bool(bool b) { Item(), out_ += b ? "true" : "false"; }
  void Int(std::int64_t n) { Item(), Whole(n); }
  void Number(double d) {
    Item();
    // As QJsonDocument writes a double: a whole one JSON readers hold exactly as a whole number.
    const double size = std::fabs(d);
    // Infinity and NaN become null, as in JsonObjectOut::Number.
    if (!std::isfinite(d)) {
      out_ += "null";
    } else if (d == std::floor(d) && size <= 9007199254740992.0) {
      Whole(static_cast<std::int64_t>(d));
    } else if (size >= 1e-2 && size < 1e15) {
      // Qt writes the shorter of the two forms, and here that is always the
      // one without exponent, with the same digits as this one, which costs a
      // fraction (figures are most of a record).
      char text[64];
      // Shortest round-trip digits in fixed notation, e.g. 59.94 becomes "59.94"; the 64-byte
      // buffer fits any value below 1e15.
      const auto end = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed).ptr;
      out_.append(text, end);
    } else {
      // Very small or very large values take Qt's shortest general form, which may carry an
      // exponent.
      out_ += QByteArray::number(d, 'g', QLocale::FloatingPointShortest).toStdString();
    }
  }
  void Text(std::string_view utf8) { Item(), Quoted(utf8); }
  // Item writes the separator, indent and key before the bracket, so a nested container sits on
  // its key's line.
  void Begin(bool array) {
    Item();
    out_ += array ? "[\n" : "{\n";
    open_.push_back({array, true});
  }
  // An empty container ends directly after its opening line: an empty array at depth one comes out
  // as "[", a newline, four spaces and "]".
  void End() {
    const Open done = open_.back();
    open_.pop_back();
    // Only a container that has items needs the newline ending its last item.
    if (!done.empty) out_ += '\n';
    // Indent is taken after the pop, so the closing bracket lines up with the line that opened it.
    out_.append(4 * open_.size(), ' ');
    out_ += done.array ? ']' : '}';
    // Only the root gets a trailing newline.
    if (open_.empty()) out_ += '\n';
  }
  std::string Result() { return std::move(out_); }

private:
  struct Open {
    bool array;
    bool empty;
  };
  // Called before every value and every Begin; at the root there is nothing to separate or indent.
  void Item() {
    if (open_.empty()) return;
    Open& top = open_.back();
    // Every item but the first of its container is preceded by a comma and newline.
    if (!top.empty) out_ += ",\n";
    top.empty = false;
    // Depth counts the open containers, so an item in the root object is indented by four spaces.
    out_.append(4 * open_.size(), ' ');
    if (top.array) return;
    // Keys are the format's names, letters and digits only: nothing to escape.
    out_ += '"';
    out_ += key_;
    out_ += "\": ";
  }
  // 24 bytes hold any int64 in decimal, sign included.
  void Whole(std::int64_t n) {
    char text[24];
    out_.append(text, std::to_chars(text, text + sizeof text, n).ptr);
  }
  // Printable ASCII other than quote and backslash, copyable as is.
  static inline bool Plain(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  }
  // Escaped as QJsonDocument escapes: quote, backslash and control characters;
  // malformed UTF-8 becomes U+FFFD, as it does on the way into a QString.
  void Quoted(std::string_view utf8) {
    out_ += '"';
    // Fast path: the leading run of plain ASCII is copied in one append, and only the rest is
    // examined byte by byte.
    std::size_t plain = 0;
    while (plain < utf8.size() && Plain(utf8[plain])) ++plain;
    out_.append(utf8.data(), plain);
    utf8.remove_prefix(plain);
    // Holds the re-encoded remainder so the view can point at it for the loop below.
    std::string valid;
    // Only a remainder with non-ASCII bytes goes through QString; the decode and re-encode
    // replaces malformed sequences.
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
      valid = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUtf8().toStdString();
      utf8 = valid;
    }
    for (const char c : utf8) {
      const auto u = static_cast<unsigned char>(c);
      // Bytes of 0x80 and above are copied raw here, since the remainder is now valid UTF-8.
      if (u >= 0x20 && c != '"' && c != '\\') {
        out_ += c;
        continue;
      }
      out_ += '\\';
      switch (c) {
        case '"': out_ += '"'; break;
        case '\\': out_ += '\\'; break;
        case '\b': out_ += 'b'; break;
        case '\f': out_ += 'f'; break;
        case '\n': out_ += 'n'; break;
        case '\r': out_ += 'r'; break;
        case '\t': out_ += 't'; break;
        default:
          out_ += "u00";
          out_ += "0123456789abcdef"[u >> 4];
          out_ += "0123456789abcdef"[u & 0xF];
      }
    }
    out_ += '"';
  }
  std::vector<Open> open_;
  std::string_view key_;
  std::string out_;
};

// The record's shape, for either end; every object's keys in sorted order.
template <typename Out>
void WriteId(Out& o, const char* key, const std::optional<std::int64_t>& id) {
  // An absent id is written as null rather than left out, so the key is always present.
  o.Key(key);
  id ? o.Int(*id) : o.Null();
}

template <typename Out>
void WriteIds(Out& o, const char* key, const std::vector<std::optional<std::int64_t>>& ids) {
  o.Key(key);
  o.Begin(true);
  for (const auto& id : ids) id ? o.Int(*id) : o.Null();
  o.End();
}

template <typename Out>
void WriteNumber(Out& o, const char* key, const std::optional<double>& v) {
  o.Key(key);
  v ? o.Number(*v) : o.Null();
}

// A run with no timed frames (frames == 0) writes null for every frame-time figure. The reader
// then reads none of them.
template <typename Out>
void WriteRun(Out& o, const RunResult& run) {
  const FrameStats& s = run.stats;
  const bool timed = s.frames > 0;
  const auto measured = [&](const char* key, double v) { WriteNumber(o, key, timed ? std::optional(v) : std::nullopt); };
  const auto frames = [&](const char* key, int n) {
    o.Key(key);
    timed ? o.Int(n) : o.Null();
  };
  o.Begin(false);
  o.Key("complexity"), o.Int(run.complexity);
  // countedFrames is a double and goes through Number, so a whole count is written without a
  // fraction.
  o.Key("countedFrames"), o.Number(run.countedFrames);
  measured("frameTimeCv", s.frameTimeCv);
  measured("frameTimeFps", s.meanFps);
  o.Key("frameTimeFrames"), o.Int(s.frames);
  measured("frameTimeMedianMs", s.medianFrameMs);
  measured("longestFrameMs", s.longestFrameMs);
  measured("low01PercentFps", s.low01Fps);
  frames("low01PercentFrames", s.low01Frames);
  measured("low1PercentFps", s.low1Fps);
  frames("low1PercentFrames", s.low1Frames);
  // polygons, trianglesPerFrame, verticesPerFrame and runLineFps are computed from the run when
  // writing; ReadRun accepts them but does not read them back.
  o.Key("polygons"), o.Int(Polygons(run.complexity));
  o.Key("runLineEntry"), o.Text(run.runLineEntry);
  o.Key("runLineFps"), o.Number(RunLineFps(run));
  o.Key("trianglesPerFrame"), o.Int(TorusTrianglesPerFrame(run.complexity));
  o.Key("verticesPerFrame"), o.Int(TorusVerticesPerFrame(run.complexity));
  o.End();
}

// The machine-fact table's rows by key, the order the record lists them in.
const std::vector<const MachineFactRow*>& FactRowsByKey() {
  // Sorted once per process. The pointers point into MachineFactTable's storage, and WriteMachine
  // subtracts table.data() from them, so that storage must be the same on every call.
  static const std::vector<const MachineFactRow*> rows = [] {
    std::vector<const MachineFactRow*> out;
    for (const MachineFactRow& row : MachineFactTable()) out.push_back(&row);
    std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->key < b->key; });
    return out;
  }();
  return rows;
}

template <typename Out>
void WriteMachine(Out& o, const std::vector<MachineFact>& facts) {
  // Each fact's row, tried first at its own place: a record lists them in table order.
  const std::span<const MachineFactRow> table = MachineFactTable();
  // One slot per table row, indexed by position in the table; rows with no fact stay null and are
  // written as null.
  std::vector<const FactValue*> byRow(table.size(), nullptr);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    // When facts are in table order, facts[i] matches table[i] without a lookup; otherwise
    // FindMachineFact searches by key.
    const MachineFactRow* row = i < table.size() && table[i].key == facts[i].key ? &table[i] : FindMachineFact(facts[i].key);
    // A fact whose key is not in the table is dropped. A second fact with the same key replaces
    // the first.
    if (row) byRow[static_cast<std::size_t>(row - table.data())] = &facts[i].value;
  }
  o.Begin(false);
  // Writes keys in sorted order, as both sinks require, whatever order the facts came in.
  for (const MachineFactRow* row : FactRowsByKey()) {
    const FactValue* value = byRow[static_cast<std::size_t>(row - table.data())];
    o.Key(row->key);
    // A missing fact, or a value that holds none of text, number or yes/no, is written as null.
    if (!value) o.Null();
    else if (const auto* text = std::get_if<std::string>(value)) o.Text(*text);
    else if (const auto* n = std::get_if<std::int64_t>(value)) o.Int(*n);
    else if (const auto* yes = std::get_if<bool>(value)) o.Bool(*yes);
    else o.Null();
  }
  o.End();
}

template <typename Out>
void WriteRepeat(Out& o, const RepeatRecord& r) {
  o.Begin(false);
  WriteNumber(o, "ci95HighFps", r.ci95HighFps);
  WriteNumber(o, "ci95LowFps", r.ci95LowFps);
  o.Key("count"), o.Int(r.count);
  o.Key("excluded"), o.Begin(true);
  for (const auto& e : r.excluded) {
    o.Begin(false);
    WriteId(o, "historyId", e.historyId);
    o.Key("reason"), o.Text(e.reason);
    o.End();
  }
  o.End();
  WriteIds(o, "historyIds", r.historyIds);
  WriteIds(o, "includedHistoryIds", r.includedHistoryIds);
  WriteNumber(o, "meanScoreFps", r.meanScoreFps);
  WriteNumber(o, "relativeHalfWidth", r.relativeHalfWidth);
  o.Key("scoresFps"), o.Begin(true);
  for (double s : r.scoresFps) o.Number(s);
  o.End();
  WriteNumber(o, "standardDeviationFps", r.standardDeviationFps);
  WriteNumber(o, "target", r.target);
  o.Key("targetMet");
  r.targetMet ? o.Bool(*r.targetMet) : o.Null();
  o.End();
}

template <typename Out>
void WriteRecord(Out& o, const ResultRecord& r) {
  // Keys are written alphabetically; JsonTextOut copies them out in call order, so a new key must
  // be inserted at its sorted place.
  o.Begin(false);
  o.Key("canvas"), o.Begin(false);
  o.Key("heightPx"), o.Int(r.canvas.heightPx);
  o.Key("kind"), o.Text(r.canvas.kind);
  o.Key("widthPx"), o.Int(r.canvas.widthPx);
  o.End();
  o.Key("failed"), o.Bool(r.failed);
  o.Key("flags"), o.Begin(true);
  for (const ResultFlag& f : r.flags) {
    o.Begin(false);
    o.Key("name"), o.Text(f.name);
    o.Key("text"), o.Text(f.text);
    o.Key("title"), o.Text(f.title);
    o.End();
  }
  o.End();
  o.Key("format"), o.Text(kResultFormat);
  o.Key("glVersion"), o.Text(r.glVersion);
  WriteId(o, "historyId", r.historyId);
  o.Key("level"), o.Text(r.level);
  // The fit is null or an object; x and y always name the same axes, and the reader refuses any
  // others.
  o.Key("loadCurve");
  if (const auto& fit = r.loadCurve) {
    o.Begin(false);
    o.Key("exponent"), o.Number(fit->exponent);
    o.Key("exponentStdErr"), o.Number(fit->exponentStdErr);
    o.Key("points"), o.Int(fit->points);
    o.Key("r2"), o.Number(fit->r2);
    o.Key("scale"), o.Number(fit->scale);
    o.Key("x"), o.Text("trianglesPerFrame");
    o.Key("y"), o.Text("frameTimeFps");
    o.End();
  } else {
    o.Null();
  }
  // WriteMachine opens its own object under the pending key.
  o.Key("machine"), WriteMachine(o, r.machine);
  o.Key("machineHash"), o.Text(r.machineHash);
  o.Key("priority"), o.Text(r.priority);
  o.Key("programVersion"), o.Text(r.programVersion);
  o.Key("renderer"), o.Text(r.renderer);
  o.Key("repeat");
  // A record without a repeat summary writes null, so the key is still present.
  r.repeat ? WriteRepeat(o, *r.repeat) : o.Null();
  o.Key("runs"), o.Begin(true);
  for (const RunResult& run : r.runs) WriteRun(o, run);
  o.End();
  o.Key("scoreFps"), o.Number(r.scoreFps);
  o.Key("timeUtc"), o.Text(r.timeUtc);
  o.End();
}

// Reading: each step throws a Refusal naming the key; the public readers turn it into an error text.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks one JSON object's key set when constructed and reads typed values from it. Every failure
// throws Refusal, with where_ as the prefix, e.g. "canvas.kind: missing".
class Reader {
public:
  // Unknown keys are looked for before missing ones, so an object with both is refused for the
  // unknown key. The object is held by reference and must outlive the Reader.
  Reader(const QJsonObject& o, std::string where, std::initializer_list<const char*> keys)
      : o_(o), where_(std::move(where)) {
    for (auto it = o.begin(); it != o.end(); ++it) {
      bool known = false;
      for (const char* k : keys) known = known || it.key() == QLatin1String(k);
      if (!known) throw Refusal(where_ + it.key().toStdString() + ": unknown key");
    }
    for (const char* k : keys)
      if (!o.contains(QLatin1String(k))) throw Refusal(where_ + k + ": missing");
  }
  // A missing key gives Undefined, which fails every type check below.
  QJsonValue Get(const char* key) const { return o_.value(QLatin1String(key)); }
  [[noreturn]] void Wrong(const char* key) const { throw Refusal(where_ + key + ": wrong type"); }
  std::string Text(const char* key) const {
    const QJsonValue v = Get(key);
    if (!v.isString()) Wrong(key);
    return v.toString().toStdString();
  }
  double Num(const char* key) const {
    const QJsonValue v = Get(key);
    if (!v.isDouble()) Wrong(key);
    return v.toDouble();
  }
  // Null becomes none; any other value must be a number, or Num throws.
  std::optional<double> NumOrNull(const char* key) const { return Get(key).isNull() ? std::nullopt : std::optional(Num(key)); }
  std::int64_t Int(const char* key) const {
    const double d = Num(key);
    // Accepts only whole numbers up to 9e15 in size, below 2^53, so the cast is exact: 3.0 gives
    // 3, 3.5 is refused.
    if (d != std::floor(d) || std::fabs(d) > 9e15) Wrong(key);
    return static_cast<std::int64_t>(d);
  }
  std::optional<std::int64_t> IntOrNull(const char* key) const {
    return Get(key).isNull() ? std::nullopt : std::optional(Int(key));
  }
  bool Bool(const char* key) const {
    const QJsonValue v = Get(key);
    if (!v.isBool()) Wrong(key);
    return v.toBool();
  }
  std::optional<bool> BoolOrNull(const char* key) const { return Get(key).isNull() ? std::nullopt : std::optional(Bool(key)); }
  QJsonArray Array(const char* key) const {
    const QJsonValue v = Get(key);
    if (!v.isArray()) Wrong(key);
    return v.toArray();
  }
  QJsonObject Object(const char* key) const {
    const QJsonValue v = Get(key);
    if (!v.isObject()) Wrong(key);
    return v.toObject();
  }
  const std::string& Where() const { return where_; }

private:
  // Reference to the caller's object.
  const QJsonObject& o_;
  std::string where_;
};

// Each element must be null or a whole number; anything else refuses the whole array, using the
// given path.
std::vector<std::optional<std::int64_t>> ReadIds(const QJsonArray& a, const std::string& where) {
  std::vector<std::optional<std::int64_t>> out;
  for (const QJsonValue& v : a) {
    if (v.isNull()) out.emplace_back();
    else if (v.isDouble() && v.toDouble() == std::floor(v.toDouble())) out.emplace_back(static_cast<std::int64_t>(v.toDouble()));
    else throw Refusal(where + ": not an id");
  }
  return out;
}

RunResult ReadRun(const QJsonObject& o) {
  const Reader r(o, "runs.",
                 {"complexity", "polygons", "trianglesPerFrame", "verticesPerFrame", "runLineEntry", "runLineFps",
                  "countedFrames", "frameTimeFrames", "frameTimeFps", "frameTimeMedianMs", "low1PercentFps",
                  "low1PercentFrames", "low01PercentFps", "low01PercentFrames", "longestFrameMs", "frameTimeCv"});
  // Fields left unset keep RunResult's defaults.
  RunResult run;
  run.complexity = static_cast<int>(r.Int("complexity"));
  run.runLineEntry = r.Text("runLineEntry");
  run.countedFrames = r.Num("countedFrames");
  FrameStats& s = run.stats;
  s.frames = static_cast<int>(r.Int("frameTimeFrames"));
  // The frame-time figures are read only when frames were timed, because the writer puts null in
  // their place otherwise.
  if (s.frames > 0) {
    s.meanFps = r.Num("frameTimeFps");
    s.medianFrameMs = r.Num("frameTimeMedianMs");
    s.low1Fps = r.Num("low1PercentFps");
    s.low1Frames = static_cast<int>(r.Int("low1PercentFrames"));
    s.low01Fps = r.Num("low01PercentFps");
    s.low01Frames = static_cast<int>(r.Int("low01PercentFrames"));
    s.longestFrameMs = r.Num("longestFrameMs");
    s.frameTimeCv = r.Num("frameTimeCv");
  }
  return run;
}

// Same strictness as the top level; the "repeat." prefix marks where an error lies.
RepeatRecord ReadRepeat(const QJsonObject& o) {
  const Reader r(o, "repeat.",
                 {"count", "historyIds", "scoresFps", "includedHistoryIds", "excluded", "meanScoreFps",
                  "standardDeviationFps", "ci95LowFps", "ci95HighFps", "relativeHalfWidth", "target", "targetMet"});
  RepeatRecord rep;
  rep.count = static_cast<int>(r.Int("count"));
  rep.historyIds = ReadIds(r.Array("historyIds"), "repeat.historyIds");
  // Scores may not be null, unlike the other figures.
  for (const QJsonValue& v : r.Array("scoresFps")) {
    if (!v.isDouble()) r.Wrong("scoresFps");
    rep.scoresFps.push_back(v.toDouble());
  }
  rep.includedHistoryIds = ReadIds(r.Array("includedHistoryIds"), "repeat.includedHistoryIds");
  for (const QJsonValue& v : r.Array("excluded")) {
    if (!v.isObject()) r.Wrong("excluded");
    const QJsonObject e = v.toObject();
    // The Reader points at e, which lives until the end of this iteration, as long as er.
    const Reader er(e, "repeat.excluded.", {"historyId", "reason"});
    rep.excluded.push_back({er.IntOrNull("historyId"), er.Text("reason")});
  }
  rep.meanScoreFps = r.NumOrNull("meanScoreFps");
  rep.standardDeviationFps = r.NumOrNull("standardDeviationFps");
  rep.ci95LowFps = r.NumOrNull("ci95LowFps");
  rep.ci95HighFps = r.NumOrNull("ci95HighFps");
  rep.relativeHalfWidth = r.NumOrNull("relativeHalfWidth");
  rep.target = r.NumOrNull("target");
  rep.targetMet = r.BoolOrNull("targetMet");
  return rep;
}

// Runs the reader and turns a Refusal into none plus its text; the text is written only when error
// is not null. Only Refusal is caught, so any other exception still reaches the caller.
template <typename T, typename F>
std::optional<T> Guarded(F&& read, std::string* error) {
  try {
    return read();
  } catch (const Refusal& e) {
    if (error) *error = e.what();
    return std::nullopt;
  }
}

}  // namespace

QJsonObject RepeatToJson(const RepeatRecord& r) {
  JsonObjectOut out;
  WriteRepeat(out, r);
  return out.Result();
}

QJsonObject MachineToJson(const std::vector<MachineFact>& facts) {
  JsonObjectOut out;
  WriteMachine(out, facts);
  return out.Result();
}

QJsonObject RecordToJson(const ResultRecord& r) {
  JsonObjectOut out;
  WriteRecord(out, r);
  return out.Result();
}

std::string RecordJsonText(const ResultRecord& r) {
  // Reserve estimate: 4096 bytes plus 1024 per run, e.g. 3 runs reserve 7168 bytes.
  JsonTextOut out(4096 + 1024 * r.runs.size());
  WriteRecord(out, r);
  return out.Result();
}

std::optional<RepeatRecord> RepeatFromJson(const QJsonObject& json, std::string* error) {
  return Guarded<RepeatRecord>([&] { return ReadRepeat(json); }, error);
}

std::optional<ResultRecord> RecordFromJson(const QJsonObject& json, std::string* error) {
  return Guarded<ResultRecord>(
      [&] {
        // The format is checked before the key set, so a record of another format is refused as
        // such and not for keys it does not know.
        if (json.value("format").toString() != Q(kResultFormat))
          throw Refusal("format: not " + std::string(kResultFormat));
        // The empty prefix makes top-level errors read "scoreFps: wrong type" and the like.
        const Reader r(json, "", {"format", "programVersion", "timeUtc", "historyId", "level", "scoreFps", "failed",
                                  "priority", "canvas", "renderer", "glVersion", "runs", "flags", "loadCurve",
                                  "machine", "machineHash", "repeat"});
        ResultRecord rec;
        rec.programVersion = r.Text("programVersion");
        rec.timeUtc = r.Text("timeUtc");
        rec.historyId = r.IntOrNull("historyId");
        rec.level = r.Text("level");
        rec.scoreFps = r.Num("scoreFps");
        rec.failed = r.Bool("failed");
        rec.priority = r.Text("priority");
        const QJsonObject canvas = r.Object("canvas");
        const Reader c(canvas, "canvas.", {"kind", "widthPx", "heightPx"});
        rec.canvas = {c.Text("kind"), static_cast<int>(c.Int("widthPx")), static_cast<int>(c.Int("heightPx"))};
        rec.renderer = r.Text("renderer");
        rec.glVersion = r.Text("glVersion");
        for (const QJsonValue& v : r.Array("runs")) {
          if (!v.isObject()) r.Wrong("runs");
          rec.runs.push_back(ReadRun(v.toObject()));
        }
        for (const QJsonValue& v : r.Array("flags")) {
          if (!v.isObject()) r.Wrong("flags");
          const QJsonObject f = v.toObject();
          const Reader fr(f, "flags.", {"name", "title", "text"});
          rec.flags.push_back({fr.Text("name"), fr.Text("title"), fr.Text("text")});
        }
        if (!r.Get("loadCurve").isNull()) {
          const QJsonObject lc = r.Object("loadCurve");
          const Reader l(lc, "loadCurve.", {"x", "y", "exponent", "exponentStdErr", "r2", "scale", "points"});
          if (l.Text("x") != "trianglesPerFrame" || l.Text("y") != "frameTimeFps") l.Wrong("x");
          LoadFit fit;
          fit.exponent = l.Num("exponent");
          fit.exponentStdErr = l.Num("exponentStdErr");
          fit.r2 = l.Num("r2");
          fit.scale = l.Num("scale");
          fit.points = static_cast<int>(l.Int("points"));
          rec.loadCurve = fit;
        }
        const QJsonObject machine = r.Object("machine");
        // Machine keys are checked against the fact table, not a fixed list. Facts are kept in the
        // object's key order.
        for (auto it = machine.begin(); it != machine.end(); ++it) {
          const std::string key = it.key().toStdString();
          // Each key must name a row of the fact table.
          const MachineFactRow* row = FindMachineFact(key);
          if (!row) throw Refusal("machine." + key + ": unknown key");
          const QJsonValue v = it.value();
          // Null is accepted for any row. Otherwise the JSON type must match the row's kind: text,
          // whole number (rounded to the nearest integer) or yes/no.
          FactValue value;
          if (v.isNull()) value = std::monostate{};
          else if (row->kind == FactKind::kText && v.isString()) value = v.toString().toStdString();
          else if (row->kind == FactKind::kWholeNumber && v.isDouble()) value = static_cast<std::int64_t>(std::llround(v.toDouble()));
          else if (row->kind == FactKind::kYesNo && v.isBool()) value = v.toBool();
          else throw Refusal("machine." + key + ": wrong type");
          rec.machine.push_back({key, value});
        }
        // After the loop, every row of the table must have appeared, even if only as null.
        for (const MachineFactRow& row : MachineFactTable())
          if (!machine.contains(Q(row.key))) throw Refusal("machine." + std::string(row.key) + ": missing");
        rec.machineHash = r.Text("machineHash");
        // Repeat is optional here, but the key itself is still required by the Reader above.
        if (!r.Get("repeat").isNull()) rec.repeat = ReadRepeat(r.Object("repeat"));
        return rec;
      },
      error);
}

std::string MachineHash(std::string_view machineId) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  // The fixed prefix goes in before the id, so the hash differs from a plain SHA-256 of the id.
  hash.addData(QByteArrayView("lumbrix2-machine/1:"));
  hash.addData(QByteArrayView(machineId.data(), static_cast<qsizetype>(machineId.size())));
  return hash.result().toHex().toStdString();
}

std::string ThisMachineHash() {
  const QByteArray id = QSysInfo::machineUniqueId();
  // Falls back to the host name when Qt finds no unique machine id; only its hash is returned.
  return MachineHash(id.isEmpty() ? QSysInfo::machineHostName().toStdString() : id.toStdString());
}

}  // namespace lumbrix
