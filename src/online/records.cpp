/*
 * Converts between the main window's texts and the two INI records a result package holds. The
 * display record is written from the window and read back by the loader. The submission record
 * also carries the lookups, the result texts and a request text. Both records are built as
 * in-memory IniProfile objects.
 */
#include "online/records.h"

#include "base/text.h"

namespace lumbrix {

IniProfile MakeDisplayRecord(const MainWindowTexts& w) {
  IniProfile p;
  const char* s = kRecordSection;
  p.WriteString(s, "RES1", w.result1);
  p.WriteString(s, "OS", w.os);
  p.WriteString(s, "MEMORY", w.memory);
  p.WriteString(s, "CPU", w.cpu);
  p.WriteString(s, "PIR", w.pir);
  p.WriteString(s, "BENTIME", w.label2);
  p.WriteString(s, "SHOWTIME", w.label1);
  p.WriteString(s, "DATETIME", w.statusPanel1);
  p.WriteString(s, "HWBOT", w.hwbotLink);
  // Only VERSION is normalised here, and the loader compares it with the running program's
  // normalised version text.
  p.WriteString(s, "VERSION", NormaliseText(w.statusPanel0));
  return p;
}

DisplayRecord ReadDisplayRecord(const IniProfile& p) {
  const char* s = kRecordSection;
  DisplayRecord r;
  r.res1 = p.ReadString(s, "RES1", "");
  r.os = p.ReadString(s, "OS", "");
  r.memory = p.ReadString(s, "MEMORY", "");
  r.cpu = p.ReadString(s, "CPU", "");
  r.pir = p.ReadString(s, "PIR", "");
  r.bentime = p.ReadString(s, "BENTIME", "");
  r.showtime = p.ReadString(s, "SHOWTIME", "");
  r.datetime = p.ReadString(s, "DATETIME", "");
  r.hwbot = p.ReadString(s, "HWBOT", "");
  // A record without VERSION reads as kMissingVersion, so it cannot match an empty version text.
  r.version = p.ReadString(s, "VERSION", kMissingVersion);
  return r;
}

std::string ConvertTimeLine(std::string_view line, std::string_view prefix) {
  std::string t = ReplaceAll(line, prefix, "");
  t = ReplaceAll(t, "h ", ":");
  t = ReplaceAll(t, "\xB5s", "");
  // Replacing "s " before "ms " would turn "456ms " into "456m:" and leave a stray m. The
  // micro-second unit is removed outright because the last number has no trailing space.
  t = ReplaceAll(t, "ms ", ":");
  t = ReplaceAll(t, "s ", ":");
  t = ReplaceAll(t, "m ", ":");
  return Trim(t);
}

IniProfile MakeSubmissionRecord(const ResultTexts& r, const MainWindowTexts& w, const LookupTexts& l,
                                std::string_view hwbotRequest, const LocalTime& now) {
  IniProfile p;
  p.WriteString("RESULT", "HWBOT", NormaliseText(r.points));
  // A literal "0" is appended after normalising, here and for WRITE and COPY.
  p.WriteString("RESULT", "READ", NormaliseText(r.read) + "0");
  p.WriteString("RESULT", "WRITE", NormaliseText(r.write) + "0");
  p.WriteString("RESULT", "COPY", NormaliseText(r.copy) + "0");
  p.WriteString("RESULT", "LAT", NormaliseText(r.latency));
  p.WriteString("CPU", "CPU", l.processorName);
  p.WriteString("CPU", "CPUCLK", l.coreSpeed);
  p.WriteString("CPU", "VCORE", l.coreVoltage);
  p.WriteString("CPU", "ICS", l.uncoreFrequency);
  p.WriteString("MEM", "MEMORY", l.memoryType);
  p.WriteString("MEM", "MEMORYRATIO", l.memoryRatio);
  p.WriteString("MEM", "MEMORYCLK", l.memoryFrequency);
  p.WriteString("MEM", "MEMORYTIMING", l.memoryTimings);
  p.WriteString("MEM", "MEMORYCHANNEL", l.memoryChannels);
  p.WriteString("SYSTEM", "OS", ReplaceAll(l.windowsName, " , ", " "));
  // OSBIT is "64" when the lookups report isWow64, else "32".
  p.WriteString("SYSTEM", "OSBIT", NormaliseText(l.isWow64 ? "64" : "32"));
  p.WriteString("SYSTEM", "OSTYPE", l.systemKind);
  p.WriteString("BENCH", "NAME", w.caption);
  p.WriteString("BENCH", "VERSION", NormaliseText(w.statusPanel0));
  p.WriteString("BENCH", "DATETIME", w.statusPanel1);
  p.WriteString("BENCH", "BENCHTIME", ConvertTimeLine(w.label2, "Benched in: "));
  p.WriteString("BENCH", "BENCHDISPLAY", ConvertTimeLine(w.label1, "Displayed in: "));
  // BENCHVALITIME is the clock time of `now` when the record is built, not of the run, which
  // DATETIME holds.
  p.WriteString("BENCH", "BENCHVALITIME", TimeHHMMSS(now));
  p.WriteString("MB", "MBType", l.boardModel);
  p.WriteString("MB", "MBVendor", l.boardVendor);
  p.WriteString("MB", "MBBios", l.biosVersion);
  p.WriteString("MB", "MBFSB", l.fsbClock);
  p.WriteString("HWBOT", "SUBMIT", hwbotRequest);
  return p;
}

}  // namespace lumbrix
