/* The service tables a host may hand the launcher: a mod manager and background setup jobs. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vui/vui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- mod manager ---- */

/* One installed mod package. Zeroed by the launcher before each get. */
typedef struct vui_mod_package {
  char id[64];
  char version[40];
  char name[128];
  char author[128];
  char description[2048];
  char source_label[64]; /* "Project page" when empty */
  char source_url[512];
  char license[64];
  int32_t enabled;
  int32_t option_count;
  int32_t removable;
  int32_t has_error;
  char error[1084];
} vui_mod_package;

enum { VUI_MOD_OPTION_BOOL = 0, VUI_MOD_OPTION_CHOICE = 1, VUI_MOD_OPTION_INT = 2, VUI_MOD_OPTION_TEXT = 3 };

/* One option of a package or feature. */
typedef struct vui_mod_option {
  char id[64];
  char label[128];
  char help[512];
  char group[128]; /* "General" when empty */
  char value[288]; /* "true"/"false", a choice value, "%lld" or text */
  int32_t kind;
  int32_t choice_count;
} vui_mod_option;

enum { VUI_MOD_EXPERIMENTAL = 1, VUI_MOD_DEVELOPER = 2 };

/* One feature of an installed package. */
typedef struct vui_mod_feature {
  char package_id[64];
  char feature_id[64];
  char name[128];
  char group[64];
  char description[2048];
  char source_label[64];
  char source_url[512];
  char package_name[128]; /* shown after "From" */
  int32_t stability;      /* 1 experimental, 2 developer */
  int32_t enabled;
  int32_t developer_only;
  int32_t developer_available;
  int32_t camera; /* the feature adds camera input */
  char reserved[1320];
} vui_mod_feature;

/* A file or folder a feature reads. */
typedef struct vui_mod_file_option {
  char id[64];
  char label[128];
  char path[512]; /* "" when none is selected */
  int32_t folder;
  int32_t optional;
} vui_mod_file_option;

typedef struct vui_mod_version {
  char version[40];
  int32_t current;
} vui_mod_version;

/* A package that could not be loaded: bytes 0-3 unread, the reason at 4, the package at 196. */
typedef struct vui_mod_failed {
  int32_t reserved;
  char reason[192];
  char package[704];
} vui_mod_failed;

typedef struct vui_mods_filter {
  int32_t developer;
  char search[96];
} vui_mods_filter;

/* Every slot takes the host's user data first and may be null (not supported). Get calls return nonzero
   when they filled the record; the others return nonzero on success unless said. All run on the launcher
   thread and must not block. */
typedef struct vui_mods_ops {
  uint64_t user;
  int (*package_count)(uint64_t user);
  int (*package_get)(uint64_t user, int index, vui_mod_package* out);
  int (*option_get)(uint64_t user, const vui_mod_package* pkg, int index, vui_mod_option* out);
  int (*option_choice_get)(uint64_t user, const vui_mod_package* pkg, const vui_mod_option* option, int index,
                           char out[256]);
  int (*version_count)(uint64_t user, const vui_mod_package* pkg);
  int (*version_get)(uint64_t user, const vui_mod_package* pkg, int index, vui_mod_version* out);
  void* unused_7;
  int (*package_remove)(uint64_t user, const vui_mod_package* pkg, const char* version);
  int (*package_set_enabled)(uint64_t user, const vui_mod_package* pkg, int enabled);
  int (*version_select)(uint64_t user, const vui_mod_package* pkg, const char* version); /* 0 on success */
  int (*option_set)(uint64_t user, const vui_mod_package* pkg, const vui_mod_option* option, const char* value);
  int (*commit)(uint64_t user, const char* launch_path); /* 0 on success */
  const char* (*last_error)(uint64_t user);
  int (*feature_count)(uint64_t user, const vui_mods_filter* filter);
  int (*feature_get)(uint64_t user, int index, vui_mod_feature* out);
  int (*feature_option_get)(uint64_t user, const vui_mod_feature* feature, int index, vui_mod_option* out);
  int (*feature_option_choice_get)(uint64_t user, const vui_mod_feature* feature, const vui_mod_option* option,
                                   int index, char out[256]);
  int (*feature_set_enabled)(uint64_t user, const char* package_id, const char* feature_id, int enabled);
  int (*feature_view_ready)(uint64_t user);
  void* messages_20;
  void* messages_21;
  const char* (*package_extension)(uint64_t user);  /* ".psxmod" when absent or empty */
  const char* (*package_type_label)(uint64_t user); /* the picker's filter label */
  int (*apply_lobby_mods)(uint64_t user, const vui_net_session* session);
  int (*file_option_count)(uint64_t user, const vui_mod_feature* feature);
  int (*file_option_get)(uint64_t user, const vui_mod_feature* feature, int index, vui_mod_file_option* out);
  int (*file_option_set)(uint64_t user, const vui_mod_feature* feature, const vui_mod_file_option* option,
                         const char* path);
  int (*failed_count)(uint64_t user);
  int (*failed_get)(uint64_t user, int index, vui_mod_failed* out);
  /* Installs a package file; a name written to verified (at most size - 1 bytes) reports a verification. */
  int (*package_install)(uint64_t user, const char* path, char* verified, size_t verified_size);
  int32_t developer_flag; /* set: developer-only features stay hidden */
} vui_mods_ops;

/* ---- setup jobs ---- */

enum {
  VUI_JOB_PREPARE = 0,
  VUI_JOB_REBUILD = 1,
  VUI_JOB_TOOLCHAIN = 2,
  VUI_JOB_PGO = 3,
  VUI_JOB_FMV_TIMING = 4
};

/* The launcher's progress report; job is the pointer the launcher passed. Any thread, any number of times. */
typedef void (*vui_job_progress_fn)(void* job, float fraction, const char* text);
/* A job of kinds 0, 1, 3, 4: nonzero on success, with out_path naming the prepared image or built program. */
typedef int (*vui_job_fn)(const char* path, char* out_path, size_t out_size, char* message, size_t message_size,
                          vui_job_progress_fn progress, void* job);

/* A toolchain release pinned by version and the SHA-256 of its archive. */
typedef struct vui_toolchain_pin {
  const char* repository; /* "https://" address of the releases' repository */
  const char* version;   /* the release tag, e.g. "cmake-clang-v1.2.0" */
  const char* archive;   /* the release asset's file name */
  uint8_t sha256[32];    /* all zero: no pin, nothing is downloaded or installed */
} vui_toolchain_pin;

typedef struct vui_job_ops {
  int32_t services;      /* the host builds locally: prepare, rebuild and toolchain entries and the setup */
  int32_t toolchain_step;
  int32_t open_setup;    /* open the first-run setup at start */
  int32_t rebuild_after_prepare;
  int32_t restart_after_build;
  int32_t setup_required;
  int32_t prepare_uses_selected_image;

  int (*prepare)(const char* path, char* out_path, size_t out_size, char* message, size_t message_size);
  vui_job_fn prepare_with_progress;
  vui_job_fn rebuild;
  vui_job_fn pgo_optimize;
  vui_job_fn fmv_timing_optimize;
  /* Downloads exactly url into a local file and names it in archive_path; nothing is run. */
  int (*toolchain_fetch)(const char* url, char* archive_path, size_t archive_size, char* message,
                         size_t message_size, vui_job_progress_fn progress, void* job);
  /* Installs from an archive whose SHA-256 the launcher has checked against the pin. mode: 0 from the
     user's zip, 1 first download, 2 update. */
  int (*toolchain_ensure)(int mode, const char* archive_path, char* message, size_t message_size,
                          vui_job_progress_fn progress, void* job);
  int (*toolchain_present)(void); /* launcher thread */
  vui_toolchain_pin toolchain_pin;

  /* Texts that replace the built-in ones when not null and not empty. */
  const char* prepare_status;
  const char* prepare_done;
  const char* build_status;
  const char* build_done;
  const char* pgo_status;
  const char* pgo_done;
  const char* fmv_timing_status;
  const char* fmv_timing_done;
  const char* setup_title;
  const char* generate_title;
  const char* generate_help;
  const char* generate_label;
} vui_job_ops;

VUI_STATIC_ASSERT(sizeof(vui_mod_package) == 4148, "vui_mod_package is 4148 bytes");
VUI_STATIC_ASSERT(sizeof(vui_mod_option) == 1128, "vui_mod_option is 1128 bytes");
VUI_STATIC_ASSERT(sizeof(vui_mod_feature) == 4412, "vui_mod_feature is 4412 bytes");
VUI_STATIC_ASSERT(sizeof(vui_mod_failed) == 900 && offsetof(vui_mod_failed, reason) == 4 &&
                      offsetof(vui_mod_failed, package) == 196,
                  "vui_mod_failed layout");
VUI_STATIC_ASSERT(sizeof(vui_mod_version) == 44 && offsetof(vui_mod_version, current) == 40,
                  "vui_mod_version layout");
VUI_STATIC_ASSERT(offsetof(vui_mods_ops, package_count) == 8 &&
                      offsetof(vui_mods_ops, developer_flag) == 8 + 30 * sizeof(void*),
                  "vui_mods_ops: user data, thirty slots, the developer flag");

#ifdef __cplusplus
}
#endif
