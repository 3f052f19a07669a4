// The real program, run as a process from a folder of its own (offscreen,
// every message box answered OK and printed on standard error).

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/unprivileged_user.h"

namespace {

namespace test = vennorick::test;
using test::unprivileged_id;
constexpr int start_timeout_ms = 20000;

QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows of gjz as another process sees them; -1 when there is no such table.
int rows_on_disk(const QString& path) {
  sqlite3* db = nullptr;
  int count = -1;
  if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    auto take = [](void* out, int, char** values, char**) {
      *static_cast<int*>(out) = values[0] ? atoi(values[0]) : -1;
      return 0;
    };
    if (sqlite3_exec(db, "SELECT count(*) FROM gjz", take, &count, nullptr) != SQLITE_OK) count = -1;
  }
  sqlite3_close(db);
  return count;
}

bool make_database_with_rows(const QString& path) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
            sqlite3_exec(db,
                         "CREATE TABLE gjz (zd1 varchar(1000));"
                         "INSERT INTO gjz VALUES ('旧词');INSERT INTO gjz VALUES ('手机壳');",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A folder holding a copy of the program (D), with a runtime folder and a
// temporary folder of its own for the per-user working files.
class Installation {
 public:
  Installation() {
    QDir base(base_.path());
    base.mkdir("program");
    base.mkdir("runtime");
    base.mkdir("temp");
    program_ = base.filePath("program/vennorick");
    copied_ = QFile::copy(QStringLiteral(VENNORICK_PROGRAM_PATH), program_) &&
              QFile::setPermissions(program_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther);
    ::chmod(QFile::encodeName(base_.path()).constData(), 0755);
  }
  ~Installation() {
    // Give the folders back to us so that QTemporaryDir can remove them.
    for (const char* name : {"program", "runtime", "temp"}) {
      ::chmod(QFile::encodeName(path(name)).constData(), 0755);
    }
  }

  bool ok() const { return base_.isValid() && copied_; }
  QString program() const { return program_; }
  QString path(const QString& relative) const { return QDir(base_.path()).filePath(relative); }
  QString dir() const { return path("program"); }
  // Everything in the folder but the program itself.
  QStringList left_in(const QString& folder) const {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll("vennorick");
    return names;
  }

 private:
  QTemporaryDir base_;
  QString program_;
  bool copied_ = false;
};

struct RunOptions {
  bool runtime_dir = true;    // XDG_RUNTIME_DIR set to the installation's runtime folder
  bool unprivileged = false;  // run as nobody (only when the test runs as root)
  QStringList arguments;
};

// The child becomes the unprivileged user before it runs the program.
void run_unprivileged(QProcess& process) {
  process.setChildProcessModifier([] {
    if (!test::become_unprivileged()) ::_exit(127);
  });
}

std::unique_ptr<QProcess> start(const Installation& installation, RunOptions options = {}) {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VENNORICK_SCRIPTED_DIALOGS", "1");
  env.insert("TMPDIR", installation.path("temp"));
  env.insert("HOME", installation.path("temp"));
  // The user's source file is looked for here, and nowhere of the machine's.
  env.insert("XDG_CONFIG_HOME", installation.path("config"));
  if (options.runtime_dir) {
    env.insert("XDG_RUNTIME_DIR", installation.path("runtime"));
  } else {
    env.remove("XDG_RUNTIME_DIR");
  }
  process->setProcessEnvironment(env);
  process->setWorkingDirectory(installation.path("temp"));
  if (options.unprivileged) run_unprivileged(*process);
  process->start(installation.program(), options.arguments);
  return process;
}

// Waits until the program has prepared its working database in work_dir:
// the table is on disk and the journal of the run's open transaction is
// there (a journal also comes and goes while the table is created).
bool wait_until_ready(QProcess& process, const QString& work_dir) {
  QDeadlineTimer deadline(start_timeout_ms);
  const QString database = QDir(work_dir).filePath("zerbo.db");
  while (!deadline.hasExpired()) {
    if (QFileInfo::exists(database + "-journal") && rows_on_disk(database) >= 0) return true;
    if (process.state() == QProcess::NotRunning) break;
    QTest::qWait(20);
  }
  qWarning() << "program not ready; stderr:" << process.readAllStandardError();
  return false;
}

bool ends_with_code(QProcess& process, int code) {
  if (!process.waitForFinished(start_timeout_ms)) {
    qWarning() << "program did not end";
    process.kill();
    process.waitForFinished();
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != code) {
    qWarning() << "exit status" << process.exitStatus() << "code" << process.exitCode()
               << "stderr:" << process.readAllStandardError();
    return false;
  }
  return true;
}

void quit(QProcess& process, int signal = SIGTERM) { ::kill(static_cast<pid_t>(process.processId()), signal); }

}  // namespace

class StartupProcessTest : public QObject {
  Q_OBJECT

 private slots:
  void leftoverDatabaseIsReplacedByAnEmptyOne() {
    Installation installation;
    QVERIFY(installation.ok());
    const QString database = QDir(installation.dir()).filePath("zerbo.db");
    QVERIFY(make_database_with_rows(database));
    QCOMPARE(rows_on_disk(database), 2);

    auto program = start(installation);
    QVERIFY(wait_until_ready(*program, installation.dir()));
    QCOMPARE(rows_on_disk(database), 0);

    quit(*program);
    QVERIFY(ends_with_code(*program, 0));
    QCOMPARE(installation.left_in(installation.dir()), QStringList());
  }

  void secondCopyIsRefusedWhileTheFirstKeepsWorking() {
    Installation installation;
    QVERIFY(installation.ok());
    auto first = start(installation);
    QVERIFY(wait_until_ready(*first, installation.dir()));
    const QString database = QDir(installation.dir()).filePath("zerbo.db");
    const QByteArray database_bytes = read_all(database);
    const QByteArray journal_bytes = read_all(database + "-journal");
    QVERIFY(!journal_bytes.isEmpty());

    auto second = start(installation);
    QVERIFY(ends_with_code(*second, 1));
    const QString errors = QString::fromUtf8(second->readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("message: 提示: 抱歉！主数据库连接失败！请不要多开此款软件哦！")),
             qPrintable(errors));

    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(read_all(database), database_bytes);
    QCOMPARE(read_all(database + "-journal"), journal_bytes);
    QVERIFY(QFileInfo::exists(database + ".lock"));

    quit(*first);
    QVERIFY(ends_with_code(*first, 0));
    QCOMPARE(installation.left_in(installation.dir()), QStringList());
  }

  void lockOfAKilledCopyIsReleased() {
    Installation installation;
    QVERIFY(installation.ok());
    auto crashed = start(installation);
    QVERIFY(wait_until_ready(*crashed, installation.dir()));
    crashed->kill();
    QVERIFY(crashed->waitForFinished(start_timeout_ms));
    const QString database = QDir(installation.dir()).filePath("zerbo.db");
    QVERIFY(QFileInfo::exists(database + ".lock"));
    QVERIFY(QFileInfo::exists(database));
    QVERIFY(QFile::remove(database + "-journal"));  // so that readiness is seen anew

    auto next = start(installation);
    QVERIFY(wait_until_ready(*next, installation.dir()));
    QCOMPARE(rows_on_disk(database), 0);
    QCOMPARE(next->state(), QProcess::Running);
    quit(*next);
    QVERIFY(ends_with_code(*next, 0));
    QCOMPARE(installation.left_in(installation.dir()), QStringList());
  }

  void readOnlyProgramDirUsesThePerUserFolder_data() {
    QTest::addColumn<bool>("runtime_dir");
    QTest::addColumn<QString>("work_dir");  // relative to the installation
    const bool root = ::geteuid() == 0;
    const QString uid = QString::number(root ? unprivileged_id : ::geteuid());
    QTest::newRow("runtime folder") << true << QStringLiteral("runtime/vennorick");
    QTest::newRow("temporary folder") << false << "temp/vennorick-" + uid;
  }

  void readOnlyProgramDirUsesThePerUserFolder() {
    QFETCH(bool, runtime_dir);
    QFETCH(QString, work_dir);
    Installation installation;
    QVERIFY(installation.ok());
    RunOptions options;
    options.runtime_dir = runtime_dir;
    // Root may write anywhere; the program then runs as an unprivileged
    // user who owns the per-user folders but not D.
    options.unprivileged = ::geteuid() == 0;
    if (options.unprivileged && !test::unprivileged_user_can_run_programs()) {
      QSKIP("root cannot test a read-only program folder here: an unprivileged user cannot run programs");
    }
    if (options.unprivileged) {
      for (const char* name : {"runtime", "temp"}) {
        QVERIFY(::chown(QFile::encodeName(installation.path(name)).constData(), unprivileged_id, unprivileged_id) == 0);
        ::chmod(QFile::encodeName(installation.path(name)).constData(), 0700);
      }
    }
    QVERIFY(::chmod(QFile::encodeName(installation.dir()).constData(), 0555) == 0);

    auto program = start(installation, options);
    const QString folder = installation.path(work_dir);
    QVERIFY(wait_until_ready(*program, folder));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("zerbo.db")));
    QVERIFY(QFileInfo::exists(QDir(folder).filePath("zerbo.db.lock")));
    QCOMPARE(
        QFileInfo(folder).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup),
        QFileDevice::Permissions());
    QCOMPARE(installation.left_in(installation.dir()), QStringList());

    quit(*program);
    QVERIFY(ends_with_code(*program, 0));
    QCOMPARE(installation.left_in(folder), QStringList());
  }

  void quitSignalRunsTheDestroySequence_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }

  void quitSignalRunsTheDestroySequence() {
    QFETCH(int, signal);
    Installation installation;
    QVERIFY(installation.ok());
    auto program = start(installation);
    QVERIFY(wait_until_ready(*program, installation.dir()));
    QVERIFY(QFileInfo::exists(QDir(installation.dir()).filePath("zerbo.db.lock")));
    quit(*program, signal);
    QVERIFY(ends_with_code(*program, 0));
    // No question was asked, and no working file remains.
    QVERIFY(!QString::fromUtf8(program->readAllStandardError()).contains(QStringLiteral("关闭软件")));
    QCOMPARE(installation.left_in(installation.dir()), QStringList());
  }

  // The updater starts the old program again after a failed update, and
  // passes on why: the window says so once it is up.
  void startedAfterAFailedUpdateTheProgramSaysWhy() {
    Installation installation;
    QVERIFY(installation.ok());
    RunOptions options;
    options.arguments = {QStringLiteral("--update-failed"), QStringLiteral("http://dl.example/1.2/vennorick"),
                         QStringLiteral("unverified")};
    auto program = start(installation, options);
    program->setReadChannel(QProcess::StandardError);
    const QString expected =
        QStringLiteral("message: 提示: 更新失败：下载的文件没有通过校验，旧版本已保留。请到官网下载新版本。");
    QString errors;
    while (!errors.contains(expected) && program->waitForReadyRead(start_timeout_ms)) {
      errors += QString::fromUtf8(program->readAllStandardError());
    }
    QVERIFY2(errors.contains(expected), qPrintable(errors));
    QVERIFY(wait_until_ready(*program, installation.dir()));
    quit(*program);
    QVERIFY(ends_with_code(*program, 0));
    // Said once, and only that.
    errors += QString::fromUtf8(program->readAllStandardError());
    QCOMPARE(errors.count(QStringLiteral("更新失败")), 1);
  }

  // A bad source file in the user's configuration folder is named, by file,
  // line and field, once the window is up; the window starts as ever.
  void aBadUserSourceFileIsSaidAndTheWindowStarts() {
    Installation installation;
    QVERIFY(installation.ok());
    QVERIFY(QDir().mkpath(installation.path("config/vennorick")));
    const QString file = installation.path("config/vennorick/sources.toml");
    QFile bad(file);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("[[source]]\nname = \"baidu\"\nlabel = \"x\"\nitem_start = \"<\"\n");
    bad.close();
    auto program = start(installation);
    program->setReadChannel(QProcess::StandardError);
    const QString expected = QStringLiteral("message: 提示: 来源文件有误，本次使用内置来源。");
    QString errors;
    // The message ends with the reader's own words.
    while (!errors.contains(QStringLiteral("is unknown")) && program->waitForReadyRead(start_timeout_ms)) {
      errors += QString::fromUtf8(program->readAllStandardError());
    }
    QVERIFY2(errors.contains(expected), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("文件：") + file), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("第 4 行，字段 item_start")), qPrintable(errors));
    QVERIFY(wait_until_ready(*program, installation.dir()));
    quit(*program);
    QVERIFY(ends_with_code(*program, 0));
  }

  void startedNormallyTheProgramSaysNothingOfUpdates() {
    Installation installation;
    QVERIFY(installation.ok());
    auto program = start(installation);
    QVERIFY(wait_until_ready(*program, installation.dir()));
    quit(*program);
    QVERIFY(ends_with_code(*program, 0));
    QVERIFY(!QString::fromUtf8(program->readAllStandardError()).contains(QStringLiteral("更新失败")));
  }
};

QTEST_MAIN(StartupProcessTest)
#include "startup_process_test.moc"
