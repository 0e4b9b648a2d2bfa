/*
 * Lists every named control identifier of the layouts, for the toolkit's name-to-id table. Entries
 * stay sorted by name in byte order, so "_name_start" comes first, "img_10" comes before "img_2",
 * and "btn_dir_cancel" comes before "btn_dir_ok". A new name must go in its sorted place, not at
 * the end. Most names take consecutive numbers from 65536 upwards in table order. btn_dir_ok,
 * btn_dir_cancel, original_folder and custom_folder carry fixed values that match IDOK, IDCANCEL
 * and the close dialog's radio ids.
 */
#include "ui/named_ids.h"

// Sorted by name (byte order); InitXmlNamedID checks it.
const SNamedID kNamedIds[] = {
    {"_name_start", 65535},     {"body", 65536},         {"btn_anniu", 65537},
    {"btn_choice", 65538},      {"btn_close", 65539},    {"btn_dir_cancel", 2},
    {"btn_dir_ok", 1},          {"btn_max", 65540},      {"btn_menu", 65541},
    {"btn_min", 65542},         {"btn_mulu", 65543},     {"btn_play", 65544},
    {"btn_qq", 65545},          {"btn_record", 65546},   {"btn_restore", 65547},
    {"btn_update", 65548},      {"btn_web", 65549},      {"com_form", 65550},
    {"com_quality", 65551},     {"com_type", 65552},     {"custom_folder", 10002},
    {"flow_start", 65553},      {"flow_stop", 65554},    {"flow_time", 65555},
    {"flush_str1", 65556},      {"flush_str2", 65557},   {"flush_str3", 65558},
    {"img_1", 65559},           {"img_10", 65560},       {"img_11", 65561},
    {"img_12", 65562},          {"img_13", 65563},       {"img_14", 65564},
    {"img_15", 65565},          {"img_16", 65566},       {"img_17", 65567},
    {"img_18", 65568},          {"img_19", 65569},       {"img_2", 65570},
    {"img_20", 65571},          {"img_3", 65572},        {"img_4", 65573},
    {"img_5", 65574},           {"img_6", 65575},        {"img_7", 65576},
    {"img_8", 65577},           {"img_9", 65578},        {"img_dymic", 65579},
    {"img_mic", 65580},         {"keys_play", 65581},    {"keys_stop", 65582},
    {"original_folder", 10001}, {"pro_1", 65583},        {"pro_10", 65584},
    {"pro_12", 65585},          {"pro_13", 65586},       {"pro_14", 65587},
    {"pro_15", 65588},          {"pro_16", 65589},       {"pro_17", 65590},
    {"pro_18", 65591},          {"pro_19", 65592},       {"pro_2", 65593},
    {"pro_20", 65594},          {"pro_21", 65595},       {"pro_3", 65596},
    {"pro_4", 65597},           {"pro_5", 65598},        {"pro_6", 65599},
    {"pro_7", 65600},           {"pro_8", 65601},        {"pro_9", 65602},
    {"pro_text", 65603},        {"tex_1", 65604},        {"text_route", 65605},
    {"title_name", 65606},      {"txt_pause", 65607},    {"txt_play", 65608},
    {"ui_ad", 65609},           {"ui_progress", 65610},  {"ui_txt_progress", 65611},
    {"ui_txt_tip", 65612},      {"ui_txt_title", 65613}, {"ui_ver", 65614},
    {"ui_weburl", 65615},       {"ui_weburlkf", 65616},  {"ui_wnd_progress", 65617},
    {"win_sound", 65618},
};

// The count comes from the array's byte size, so adding or removing a row needs no other change;
// InitPelicapUi passes this count to InitXmlNamedID.
const int kNamedIdCount = static_cast<int>(sizeof(kNamedIds) / sizeof(kNamedIds[0]));
