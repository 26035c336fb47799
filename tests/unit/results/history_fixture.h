#pragma once
// What the history tests share: one record with every part filled in, a
// child process running as an ordinary user, and another program's connection.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>

#include "results/level_record.h"
#include "results/result_json.h"

namespace lumbrix::testing {

inline ResultRecord Sample(const std::string& level = "Low", double score = 82.5, const std::string& machine = "m1") {
  ResultRecord r;
  r.timeUtc = "2026-12-13T04:34:32Z";
  r.level = level;
  r.scoreFps = score;
  r.failed = false;
  r.runs = {{64, "64-652", 456.4, {455, 65.3, 15.1, 48.2, 40.1, 24.9, 0.081, 5, 1}, {}, {}},
            {96, "96-301", 210.7, {211, 30.0, 33.2, 22.0, 22.0, 45.3, 0.12, 3, 1}, {}, {}}};
  r.flags = {SoftwareRendererFlag()};
  LoadFit fit;
  fit.exponent = 1.83;
  fit.exponentStdErr = 0.04;
  fit.r2 = 0.99;
  fit.scale = 5e7;
  fit.points = 2;
  r.loadCurve = fit;
  r.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  r.glVersion = "4.5 (Compatibility Profile) Mesa 22.3.6";
  r.machine = {{"processorName", std::string("Intel\xC2\xAE Core\xE2\x84\xA2 i5")},
               {"memorySizeMb", std::int64_t{16384}},
               {"processorCoreVoltage", std::monostate{}},
               {"os64Bit", true}};
  r.canvas = {"window", 371, 224};
  r.priority = "Normal";
  r.programVersion = "v1.40a";
  r.machineHash = MachineHash(machine);
  return r;
}

// Runs body as uid and gid 65534 in a child; its return value is the exit
// code, 100 when the user could not be changed, -1 when the child died.
template <typename Body>
int AsNobody(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string Bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the statements on a connection of its own, as another program would;
// gives the first value of the last one's first row (0 when it has none), or
// nothing when one fails.
inline std::optional<int> OtherProgram(const std::filesystem::path& file, std::initializer_list<const char*> sql) {
  std::optional<int> value;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other-program"));
    db.setDatabaseName(QString::fromStdString(file.string()));
    if (db.open()) {
      value = 0;
      for (const char* statement : sql) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromUtf8(statement))) {
          value.reset();
          break;
        }
        value = q.next() ? q.value(0).toInt() : 0;
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other-program"));
  return value;
}

}  // namespace lumbrix::testing
