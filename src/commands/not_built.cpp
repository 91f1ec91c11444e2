// Commands whose bodies have not been written yet answer "not available
// yet". A command group's own file replaces its entries here.
#include "commands/bodies.hpp"

namespace dlx {

namespace {
CommandResult not_available() { return error_result(not_available_text); }
}  // namespace

CommandResult cmd_resolve_ref(const AppStatePtr&, const ResolveRefArgs&) { return not_available(); }
CommandResult cmd_open_web(const AppStatePtr&, const AppHandle&, const OpenWebArgs&) { return not_available(); }
Task<> cmd_open_web_signed(AppStatePtr, AppHandle, OpenWebSignedArgs) { co_return not_available(); }
CommandResult cmd_show_window(const AppHandle&) { return not_available(); }
CommandResult cmd_print_page(const AppHandle&) { return not_available(); }

Task<> cmd_doc_fetch(AppStatePtr, DocFetchArgs) { co_return not_available(); }
Task<> cmd_doc_save(AppStatePtr, AppHandle, DocSaveArgs) { co_return not_available(); }
Task<> cmd_doc_email(AppStatePtr, DocEmailArgs) { co_return not_available(); }

Task<> cmd_media_get(AppStatePtr, MediaGetArgs) { co_return not_available(); }
CommandResult cmd_media_prune(const AppStatePtr&, const MediaPruneArgs&) { return not_available(); }
Task<> cmd_meeting_roster(AppStatePtr, MeetingRosterArgs) { co_return not_available(); }

Task<> cmd_update_check(AppStatePtr) { co_return not_available(); }
Task<> cmd_update_install(AppStatePtr, AppHandle) { co_return not_available(); }

}  // namespace dlx
