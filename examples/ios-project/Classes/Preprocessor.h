#pragma once

// Build switches of the exported player; the project scripts flip some of them.

#define UNITY_USES_REMOTE_NOTIFICATIONS 0
#define UNITY_USES_LOCATION 0
#define UNITY_USES_GLES 0
#define UNITY_SNAPSHOT_VIEW_ON_APPLICATION_PAUSE 1
#define UNITY_DEVELOPER_BUILD 0
