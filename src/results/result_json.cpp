#include "results/result_json.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSysInfo>

#include <cmath>
#include <stdexcept>

#include "bench/levels.h"

namespace lumbrix {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// JSON has no infinity or NaN: a figure that is none is null.
QJsonValue Number(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); }
QJsonValue Number(const std::optional<double>& value) { return value ? Number(*value) : QJsonValue(); }
QJsonValue Id(const std::optional<std::int64_t>& id) { return id ? QJsonValue(static_cast<qint64>(*id)) : QJsonValue(); }

QJsonArray Ids(const std::vector<std::optional<std::int64_t>>& ids) {
  QJsonArray out;
  for (const auto& id : ids) out.append(Id(id));
  return out;
}

QJsonObject RunToJson(const RunResult& run) {
  const FrameStats& s = run.stats;
  const bool timed = s.frames > 0;
  const auto measured = [&](double v) { return timed ? Number(v) : QJsonValue(); };
  const auto frames = [&](int n) { return timed ? QJsonValue(n) : QJsonValue(); };
  return {{"complexity", run.complexity},
          {"polygons", static_cast<qint64>(Polygons(run.complexity))},
          {"trianglesPerFrame", static_cast<qint64>(TorusTrianglesPerFrame(run.complexity))},
          {"verticesPerFrame", static_cast<qint64>(TorusVerticesPerFrame(run.complexity))},
          {"runLineEntry", Q(run.runLineEntry)},
          {"runLineFps", RunLineFps(run)},
          {"countedFrames", run.countedFrames},
          {"frameTimeFrames", s.frames},
          {"frameTimeFps", measured(s.meanFps)},
          {"frameTimeMedianMs", measured(s.medianFrameMs)},
          {"low1PercentFps", measured(s.low1Fps)},
          {"low1PercentFrames", frames(s.low1Frames)},
          {"low01PercentFps", measured(s.low01Fps)},
          {"low01PercentFrames", frames(s.low01Frames)},
          {"longestFrameMs", measured(s.longestFrameMs)},
          {"frameTimeCv", measured(s.frameTimeCv)}};
}

QJsonValue FactToJson(const FactValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return Q(*text);
  if (const auto* n = std::get_if<std::int64_t>(&value)) return static_cast<qint64>(*n);
  if (const auto* yes = std::get_if<bool>(&value)) return *yes;
  return QJsonValue();
}

// Reading: each step throws a Refusal naming the key; the public readers turn it into an error text.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Reader {
public:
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
  std::optional<double> NumOrNull(const char* key) const { return Get(key).isNull() ? std::nullopt : std::optional(Num(key)); }
  std::int64_t Int(const char* key) const {
    const double d = Num(key);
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
  const QJsonObject& o_;
  std::string where_;
};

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
  RunResult run;
  run.complexity = static_cast<int>(r.Int("complexity"));
  run.runLineEntry = r.Text("runLineEntry");
  run.countedFrames = r.Num("countedFrames");
  FrameStats& s = run.stats;
  s.frames = static_cast<int>(r.Int("frameTimeFrames"));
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

RepeatRecord ReadRepeat(const QJsonObject& o) {
  const Reader r(o, "repeat.",
                 {"count", "historyIds", "scoresFps", "includedHistoryIds", "excluded", "meanScoreFps",
                  "standardDeviationFps", "ci95LowFps", "ci95HighFps", "relativeHalfWidth", "target", "targetMet"});
  RepeatRecord rep;
  rep.count = static_cast<int>(r.Int("count"));
  rep.historyIds = ReadIds(r.Array("historyIds"), "repeat.historyIds");
  for (const QJsonValue& v : r.Array("scoresFps")) {
    if (!v.isDouble()) r.Wrong("scoresFps");
    rep.scoresFps.push_back(v.toDouble());
  }
  rep.includedHistoryIds = ReadIds(r.Array("includedHistoryIds"), "repeat.includedHistoryIds");
  for (const QJsonValue& v : r.Array("excluded")) {
    if (!v.isObject()) r.Wrong("excluded");
    const QJsonObject e = v.toObject();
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
  QJsonArray scores, excluded;
  for (double s : r.scoresFps) scores.append(Number(s));
  for (const auto& e : r.excluded) excluded.append(QJsonObject{{"historyId", Id(e.historyId)}, {"reason", Q(e.reason)}});
  return {{"count", r.count},
          {"historyIds", Ids(r.historyIds)},
          {"scoresFps", scores},
          {"includedHistoryIds", Ids(r.includedHistoryIds)},
          {"excluded", excluded},
          {"meanScoreFps", Number(r.meanScoreFps)},
          {"standardDeviationFps", Number(r.standardDeviationFps)},
          {"ci95LowFps", Number(r.ci95LowFps)},
          {"ci95HighFps", Number(r.ci95HighFps)},
          {"relativeHalfWidth", Number(r.relativeHalfWidth)},
          {"target", Number(r.target)},
          {"targetMet", r.targetMet ? QJsonValue(*r.targetMet) : QJsonValue()}};
}

QJsonObject MachineToJson(const std::vector<MachineFact>& facts) {
  QJsonObject machine;
  for (const MachineFactRow& row : MachineFactTable()) {
    QJsonValue value;
    for (const MachineFact& f : facts)
      if (f.key == row.key) value = FactToJson(f.value);
    machine.insert(Q(row.key), value);
  }
  return machine;
}

QJsonObject RecordToJson(const ResultRecord& r) {
  QJsonArray runs, flags;
  for (const RunResult& run : r.runs) runs.append(RunToJson(run));
  for (const ResultFlag& f : r.flags) flags.append(QJsonObject{{"name", Q(f.name)}, {"title", Q(f.title)}, {"text", Q(f.text)}});
  QJsonValue loadCurve;
  if (const auto& fit = r.loadCurve)
    loadCurve = QJsonObject{{"x", "trianglesPerFrame"},   {"y", "frameTimeFps"},
                            {"exponent", Number(fit->exponent)}, {"exponentStdErr", Number(fit->exponentStdErr)},
                            {"r2", Number(fit->r2)},          {"scale", Number(fit->scale)},
                            {"points", fit->points}};
  return {{"format", Q(kResultFormat)},
          {"programVersion", Q(r.programVersion)},
          {"timeUtc", Q(r.timeUtc)},
          {"historyId", Id(r.historyId)},
          {"level", Q(r.level)},
          {"scoreFps", Number(r.scoreFps)},
          {"failed", r.failed},
          {"priority", Q(r.priority)},
          {"canvas", QJsonObject{{"kind", Q(r.canvas.kind)}, {"widthPx", r.canvas.widthPx}, {"heightPx", r.canvas.heightPx}}},
          {"renderer", Q(r.renderer)},
          {"glVersion", Q(r.glVersion)},
          {"runs", runs},
          {"flags", flags},
          {"loadCurve", loadCurve},
          {"machine", MachineToJson(r.machine)},
          {"machineHash", Q(r.machineHash)},
          {"repeat", r.repeat ? QJsonValue(RepeatToJson(*r.repeat)) : QJsonValue()}};
}

std::optional<RepeatRecord> RepeatFromJson(const QJsonObject& json, std::string* error) {
  return Guarded<RepeatRecord>([&] { return ReadRepeat(json); }, error);
}

std::optional<ResultRecord> RecordFromJson(const QJsonObject& json, std::string* error) {
  return Guarded<ResultRecord>(
      [&] {
        if (json.value("format").toString() != Q(kResultFormat))
          throw Refusal("format: not " + std::string(kResultFormat));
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
        for (auto it = machine.begin(); it != machine.end(); ++it) {
          const std::string key = it.key().toStdString();
          const MachineFactRow* row = FindMachineFact(key);
          if (!row) throw Refusal("machine." + key + ": unknown key");
          const QJsonValue v = it.value();
          FactValue value;
          if (v.isNull()) value = std::monostate{};
          else if (row->kind == FactKind::kText && v.isString()) value = v.toString().toStdString();
          else if (row->kind == FactKind::kWholeNumber && v.isDouble()) value = static_cast<std::int64_t>(std::llround(v.toDouble()));
          else if (row->kind == FactKind::kYesNo && v.isBool()) value = v.toBool();
          else throw Refusal("machine." + key + ": wrong type");
          rec.machine.push_back({key, value});
        }
        for (const MachineFactRow& row : MachineFactTable())
          if (!machine.contains(Q(row.key))) throw Refusal("machine." + std::string(row.key) + ": missing");
        rec.machineHash = r.Text("machineHash");
        if (!r.Get("repeat").isNull()) rec.repeat = ReadRepeat(r.Object("repeat"));
        return rec;
      },
      error);
}

std::string MachineHash(std::string_view machineId) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(QByteArrayView("lumbrix2-machine/1:"));
  hash.addData(QByteArrayView(machineId.data(), static_cast<qsizetype>(machineId.size())));
  return hash.result().toHex().toStdString();
}

std::string ThisMachineHash() {
  const QByteArray id = QSysInfo::machineUniqueId();
  return MachineHash(id.isEmpty() ? QSysInfo::machineHostName().toStdString() : id.toStdString());
}

}  // namespace lumbrix
