#pragma once

// Dialog templates.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_QORDAL_DIALOG = 102;
constexpr int IDD_HTTPDOWNLOAD = 132;
constexpr int IDD_FTPTRANSFER = 137;

// Icon and animation clip.
constexpr int IDR_MAINFRAME = 128;
constexpr int IDR_TRANSFER_CLIP = 128;

// Controls of the main dialog (template 102).
constexpr int IDC_COMBO_BEZEQ = 1000;
constexpr int IDC_LIST_ACTIONS = 1001;
constexpr int IDC_COMBO_ISP = 1002;
constexpr int IDC_TREE_ISP = 1007;
constexpr int IDC_CHECK_AUTODIAL = 1008;
constexpr int IDC_EDIT_PING = 1009;
constexpr int IDC_SPIN_PING = 1010;
constexpr int IDC_BUTTON_UPDATE = 1012;
constexpr int IDC_BUTTON_HISTORY = 1014;

// Controls of both transfer dialogs (templates 132 and 137).
constexpr int IDC_ANIMATE = 128;
constexpr int IDC_PROGRESS = 1002;
constexpr int IDC_FILESTATUS = 1003;
constexpr int IDC_TIMELEFT = 1004;
constexpr int IDC_RATE = 1005;
constexpr int IDC_STATUS = 1006;

// The About entry of the window menu.
constexpr int IDM_ABOUTBOX = 16;

// Strings of the shell and the main window.
constexpr unsigned IDS_ABOUTBOX = 101;
constexpr unsigned IDS_UPDATE_ERROR = 102;
constexpr unsigned IDS_SOCKETS_INIT_FAILED = 103;
constexpr unsigned IDS_CONFIG_ERROR = 150;
constexpr unsigned IDS_NO_RESULTS = 151;
constexpr unsigned IDS_NO_DIALUP_ENTRIES = 152;
constexpr unsigned IDS_CONFIG_TOO_LARGE = 153;
// An installed program's first start made the user's configuration (%1) from the example.
constexpr unsigned IDS_CONFIG_FROM_EXAMPLE = 158;

// Strings of the self-update: the tooltip of Update now without a server, the two messages for
// an update that could not be verified (%1 the reason) and the reasons (%1 the file's name).
constexpr unsigned IDS_UPDATE_NO_SERVER = 160;
constexpr unsigned IDS_UPDATE_NOT_VERIFIED = 161;
constexpr unsigned IDS_UPDATE_PROGRAM_NOT_VERIFIED = 162;
constexpr unsigned IDS_UPDATE_SIGNATURE_MISSING = 163;
constexpr unsigned IDS_UPDATE_SIGNATURE_UNREADABLE = 164;
constexpr unsigned IDS_UPDATE_UNKNOWN_KEY = 165;
constexpr unsigned IDS_UPDATE_SIGNATURE_MISMATCH = 166;
constexpr unsigned IDS_UPDATE_CHECK_FAILED = 167;
constexpr unsigned IDS_UPDATE_NOT_A_VERSION = 168;
constexpr unsigned IDS_UPDATE_OLDER_VERSION = 169; // %2 the version offered
constexpr unsigned IDS_UPDATE_NOT_A_CONFIGURATION = 170;
constexpr unsigned IDS_UPDATE_OLDER_CONFIGURATION = 171; // %2 the version offered
constexpr unsigned IDS_UPDATE_OTHER_MACHINE = 172;       // %2 this machine
// The new program could not be started.
constexpr unsigned IDS_UPDATE_CANNOT_START = 173;
// The new program will lack the running one's file capabilities (%1 them, %2 the program).
constexpr unsigned IDS_UPDATE_CAPABILITIES_LOST = 174;
// The tooltip of Update now in a program the package manager installed.
constexpr unsigned IDS_UPDATE_PACKAGED = 180;

// Strings of the HTTP download (status, errors, progress).
constexpr unsigned IDS_HTTPDOWNLOAD_RESOLVING_NAME = 104;
constexpr unsigned IDS_HTTPDOWNLOAD_RESOLVED_NAME = 105;
constexpr unsigned IDS_HTTPDOWNLOAD_CONNECTING = 106;
constexpr unsigned IDS_HTTPDOWNLOAD_REDIRECTING = 107;
constexpr unsigned IDS_HTTPDOWNLOAD_GETTING_FILE_INFORMATION = 108;
constexpr unsigned IDS_HTTPDOWNLOAD_GENERIC_ERROR = 110;
constexpr unsigned IDS_HTTPDOWNLOAD_FAIL_CONNECT_SERVER = 111;
constexpr unsigned IDS_HTTPDOWNLOAD_INVALID_SERVER_RESPONSE = 112;
constexpr unsigned IDS_HTTPDOWNLOAD_INVALID_HTTP_RESPONSE = 113;
constexpr unsigned IDS_HTTPDOWNLOAD_ERROR_READFILE = 114;
constexpr unsigned IDS_HTTPDOWNLOAD_PERCENTAGE = 115;
constexpr unsigned IDS_HTTPDOWNLOAD_RETREIVEING_FILE = 116;
constexpr unsigned IDS_HTTPDOWNLOAD_OF = 117;
constexpr unsigned IDS_HTTPDOWNLOAD_SECONDS = 118;
constexpr unsigned IDS_HTTPDOWNLOAD_MINUTES = 119;
constexpr unsigned IDS_HTTPDOWNLOAD_MINUTES_AND_SECONDS = 120;
constexpr unsigned IDS_HTTPDOWNLOAD_BYTES = 121;
constexpr unsigned IDS_HTTPDOWNLOAD_KILOBYTES = 123;
constexpr unsigned IDS_HTTPDOWNLOAD_MEGABYTES = 125;
constexpr unsigned IDS_HTTPDOWNLOAD_TIMELEFT = 127;
constexpr unsigned IDS_HTTPDOWNLOAD_BYTESPERSECOND = 128;
constexpr unsigned IDS_HTTPDOWNLOAD_KILOBYTESPERSECOND = 129;
constexpr unsigned IDS_HTTPDOWNLOAD_OK_TO_OVERWRITE = 130;
constexpr unsigned IDS_HTTPDOWNLOAD_FAIL_FILE_OPEN = 131;
constexpr unsigned IDS_HTTPDOWNLOAD_ABORTING_TRANSFER = 132;
constexpr unsigned IDS_HTTPDOWNLOAD_FAIL_FILE_SEEK = 133;
constexpr unsigned IDS_HTTPDOWNLOAD_FILESTATUS = 134;
constexpr unsigned IDS_HTTPDOWNLOAD_CONNECTED = 135;
// A download's local file could not be written: %1 its path, %2 the system's reason.
constexpr unsigned IDS_LOCALFILE_CANNOT_WRITE = 136;

// Strings of the FTP transfer. Its progress texts are the HTTP ones plus this offset.
constexpr unsigned IDS_FTP_OFFSET = 2000;
constexpr unsigned IDS_FTPTRANSFER_FILESTATUS = 2102;
constexpr unsigned IDS_FTPTRANSFER_CONNECTED = 2103;
constexpr unsigned IDS_FTPTRANSFER_RESOLVING_NAME = 2104;
constexpr unsigned IDS_FTPTRANSFER_RESOLVED_NAME = 2105;
constexpr unsigned IDS_FTPTRANSFER_CONNECTING = 2106;
constexpr unsigned IDS_FTPTRANSFER_FAIL_OPEN_FILE = 2107;
constexpr unsigned IDS_FTPTRANSFER_GETTING_FILE_INFORMATION = 2108;
constexpr unsigned IDS_FTPTRANSFER_UPLOAD_FILESTATUS = 2109;
constexpr unsigned IDS_FTPTRANSFER_GENERIC_ERROR = 2110;
constexpr unsigned IDS_FTPTRANSFER_FAIL_CONNECT_SERVER = 2111;
constexpr unsigned IDS_FTPTRANSFER_ERROR_READFILE = 2114;
constexpr unsigned IDS_FTPTRANSFER_RETREIVEING_FILE = 2116;
constexpr unsigned IDS_FTPTRANSFER_UPLOADING_FILE = 2122;
constexpr unsigned IDS_FTPTRANSFER_ERROR_WRITEFILE = 2124;
constexpr unsigned IDS_FTPTRANSFER_OK_TO_OVERWRITE = 2130;
constexpr unsigned IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN = 2131;
constexpr unsigned IDS_FTPTRANSFER_ABORTING_TRANSFER = 2132;
constexpr unsigned IDS_FTPTRANSFER_FAIL_LOCALFILE_OPEN_UPLOAD = 2133;
constexpr unsigned IDS_FTPTRANSFER_UPLOAD_TITLE = 2134;
constexpr unsigned IDS_FTPTRANSFER_FAIL_RESUME = 2136;
constexpr unsigned IDS_FTPTRANSFER_RESUME_NOT_SUPPORTED = 2138;
constexpr unsigned IDS_FTPTRANSFER_FAIL_FILE_SEEK = 2139;
