// The media cache: voicemail and recordings kept in the state's media folder
// as "<kind>-<id>.wav" once fetched, so they play again offline.
#pragma once
#include <filesystem>

namespace dlx {

struct AppState;

// Empties the media folder and makes it again (mode 0700), ignoring every
// failure. The cache is keyed by kind and id only, so whoever wipes the
// store (sign-in to another account, sign-out) must call this right after
// `wipe_store`, or the next account would play this one's voicemail.
void clear_media_dir(AppState& st);
void clear_media_dir(const std::filesystem::path& media_dir);

}  // namespace dlx
