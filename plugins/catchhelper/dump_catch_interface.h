// The crash catcher's interface: what libcatchhelper.so exports and what the program gives it.
//
// The program loads the library from its own folder and calls the one export,
// getBLLDumpCatchMgrExportInterface(). That first call installs the catcher: fatal signals
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, handled on an alternate stack) and std::terminate
// write a crash report into <data>/Pelicap/crash/ and then end the process with the signal's
// default action, so exit codes and core dumps stay as the desktop expects.
//
// A crashed process cannot safely upload anything or open a window, so the observer is never
// called inside it. Once the program has named its reporter (SetReporter) and registered an
// observer (SetObserver), a crash starts the reporter as a fresh process; the reporter loads the
// library too and hands every pending report to its own observer (DeliverPendingReports). A
// report the observer did not take stays on disk; registering the observer at the next start
// starts the reporter again for it.
//
// The layout of these classes is the contract between the program and the library: the
// operations stay in this order, new ones go at the end.
//
// Threads: the export and the manager's operations on the program's user-interface thread;
// OnDumpCatch on the thread that calls DeliverPendingReports.
#pragma once

// What the catcher calls with a crash report.
class CDumpCatchObserverBase {
public:
    // `crashText`: the report as written at the crash (UTF-8, zero-terminated). Returns 1 when
    // the report was delivered (the library then deletes it), anything else to keep it for
    // the next start.
    virtual int OnDumpCatch(const char* crashText) = 0;
    virtual ~CDumpCatchObserverBase() = default;
};

class IBLLDumpCatchMgr {
public:
    // From now on a crash starts the reporter, which reports to its own observer; reports
    // left by earlier runs start the reporter at once (in the background). The observer is
    // kept and never released.
    virtual void SetObserver(CDumpCatchObserverBase* observer) = 0;
    // The reporter: `program` (an absolute path) is started as `program option`. Copied.
    virtual void SetReporter(const char* program, const char* option) = 0;
    // Hands each pending report, oldest first, to `observer` on the calling thread, deleting
    // those it takes. A report another process is handing over at the time is skipped, so no
    // report reaches two observers at once. Returns how many reports were offered.
    virtual int DeliverPendingReports(CDumpCatchObserverBase* observer) = 0;
    // The folder the reports go to (ends in '/'); empty when it could not be created.
    virtual const char* ReportFolder() const = 0;

protected:
    ~IBLLDumpCatchMgr() = default;  // lives as long as the process
};

class IBLLDumpCatchMgrExport {
public:
    virtual IBLLDumpCatchMgr* GetDumpCatchMgr() = 0;

protected:
    ~IBLLDumpCatchMgrExport() = default;
};

// The library's entry point, looked up by this name. Null when the catcher cannot run.
extern "C" __attribute__((visibility("default"))) IBLLDumpCatchMgrExport*
getBLLDumpCatchMgrExportInterface();
inline constexpr const char* kDumpCatchExportName = "getBLLDumpCatchMgrExportInterface";
