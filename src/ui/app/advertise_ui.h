// The advertising bridge: CBLLAdvertiseUI connects the advertising page in the main window's
// strip `ui_ad` (a wkeWebkit), the advertising library (advertise_mgr_loader.h) and the main
// window (IBLLAdvertiseUI).
//
// - Construction loads the library (the loader is kept for the bridge's life), gets its manager
//   and registers the bridge as the manager's callback.
// - The main window's initialisation sets the strip, the owner window and the window's
//   IBLLAdvertiseUI, then BindScript makes "adClick" a function of the strip's pages.
// - The page's adClick(address, detail1, detail2): the window's PrepareAdClick first (it gives
//   the manager the user), then, when the address is not empty, the manager's handleClick with
//   the three texts. The page gets undefined back.
// - The library's OnAdStatus(status): the script "adStatus('<status>')" is sent to the owner
//   window (WM_COPYDATA, lParam a QString*), which runs it in the strip. The status is escaped
//   (StatusScript), so no text from the library can end the string and run code of its own in
//   the remote page. Called from another thread, the bridge waits until the window ran it.
//
// Threads: the user-interface thread, except OnAdStatus (any thread).
#pragma once

#include <QString>
#include <string>

#include "adv/advertise_interface.h"
#include "ui/app/advertise_mgr_loader.h"
#include "wke/wke.h"

class CBLLAdvertiseUI;
class SHostWnd;
class SWkeWebkit;

// What the main window does for the bridge.
class IBLLAdvertiseUI {
public:
    // Before each click is handed on: give the bridge's manager the user identifier.
    virtual void PrepareAdClick(CBLLAdvertiseUI* bridge) = 0;

protected:
    ~IBLLAdvertiseUI() = default;
};

class CBLLAdvertiseUI : public IBLLAdvertiseMgrInterface {
public:
    // `folder`: where libadv.so lies, without a trailing '/'.
    explicit CBLLAdvertiseUI(const std::string& folder);
    virtual ~CBLLAdvertiseUI();
    CBLLAdvertiseUI(const CBLLAdvertiseUI&) = delete;
    CBLLAdvertiseUI& operator=(const CBLLAdvertiseUI&) = delete;

    void OnAdStatus(const char* status) override;
    // Binds "adClick" in the web view library (when it runs); true.
    virtual bool BindScript();

    // False when the library or one of its exports was missing (its message was shown).
    bool Loaded() const { return manager_ != nullptr; }
    IBLLAdvertiseMgr* Manager() const { return manager_; }
    void SetAdView(SWkeWebkit* view) { adView_ = view; }
    SWkeWebkit* GetAdView() const { return adView_; }
    void SetOwnerWindow(SHostWnd* window) { ownerWindow_ = window; }
    void SetUiCallback(IBLLAdvertiseUI* callback) { uiCallback_ = callback; }

    // "adStatus('<status>')" with every character that could end the string or the script
    // (quotes, backslash, line ends, controls, '<', '>', '&') written as a \uXXXX escape.
    static QString StatusScript(const QString& status);

private:
    static jsValue OnAdClick(jsExecState es, void* param);

    SWkeWebkit* adView_ = nullptr;
    SHostWnd* ownerWindow_ = nullptr;
    IBLLAdvertiseUI* uiCallback_ = nullptr;
    IBLLAdvertiseMgr* manager_ = nullptr;
    CBLLAdvertiseMgrLoader loader_;
};
