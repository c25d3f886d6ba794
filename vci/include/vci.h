/*
 * The VCI interface: the flat C functions and records that every CAN adapter
 * library exports and that the GUI program calls. Usable from C and C++.
 *
 * Records are little-endian with natural alignment and hold no pointers, so a
 * 32-bit caller and a 64-bit library agree on every offset; the checks at the
 * end of this file keep it that way. The caller owns every record it passes.
 *
 * Results: 1 success, 0 failure; the counting calls (VCI_GetReceiveNum,
 * VCI_Transmit, VCI_Receive) return a count.
 */
#ifndef ORVALIX_VCI_H
#define ORVALIX_VCI_H

#include <stddef.h>
#include <stdint.h>

/*
 * VCI_API marks an exported function, VCI_CALL its calling convention.
 * A library defines VCI_BUILD_LIBRARY while it compiles its own exports and
 * builds with hidden visibility, so exactly the VCI_ functions are exported.
 */
#if defined(_WIN32)
#define VCI_CALL __stdcall
#if defined(VCI_BUILD_LIBRARY)
#define VCI_API __declspec(dllexport)
#else
#define VCI_API
#endif
#else
#define VCI_CALL
#if defined(__GNUC__)
#define VCI_API __attribute__((visibility("default")))
#else
#define VCI_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One CAN frame, 24 bytes. */
typedef struct VciFrame
{
    uint32_t identifier;    /* right-aligned: 11 bits standard, 29 bits extended */
    uint32_t timestamp;     /* adapter's reception time stamp; 0 on transmit */
    uint8_t timestampValid; /* 1 when timestamp holds a value */
    uint8_t sendMode;       /* transmission mode; 0 normal */
    uint8_t remote;         /* 1 remote frame, 0 data frame */
    uint8_t extended;       /* 1 29-bit identifier, 0 11-bit identifier */
    uint8_t length;         /* payload bytes, 0 to 8 */
    uint8_t payload[8];     /* bytes beyond length are don't-care */
    uint8_t reserved[3];    /* zero */
} VciFrame;

/* Channel set-up for VCI_InitCAN, 16 bytes. */
typedef struct VciInitConfig
{
    uint32_t acceptanceCode;
    uint32_t acceptanceMask;
    uint32_t reserved; /* zero */
    uint8_t filterMode;
    uint8_t timing0; /* first bus-timing register byte */
    uint8_t timing1; /* second bus-timing register byte */
    uint8_t mode;    /* operating mode; 0 normal */
} VciInitConfig;

/* Last error of a channel, 8 bytes. */
typedef struct VciErrorInfo
{
    uint32_t errorCode; /* 0 none pending, else a single-bit code */
    uint8_t detail[3];
    uint8_t extraDetail;
} VciErrorInfo;

/* Description of an adapter, 80 bytes. */
typedef struct VciBoardInfo
{
    uint16_t hardwareVersion;
    uint16_t firmwareVersion;
    uint16_t driverVersion;
    uint16_t interfaceVersion;
    uint16_t irqNumber;
    uint8_t channelCount;
    char serialNumber[20];    /* NUL-terminated when shorter than 20 */
    char hardwareType[40];    /* NUL-terminated, rest zero */
    uint8_t alignmentPadding; /* not written */
    uint16_t reserved[4];     /* zero */
} VciBoardInfo;

/* Controller status snapshot of a channel, 12 bytes, as the adapter writes it. */
typedef struct VciChannelStatus
{
    uint8_t bytes[12];
} VciChannelStatus;

VCI_API uint32_t VCI_CALL VCI_OpenDevice(uint32_t deviceType, uint32_t deviceIndex, uint32_t reserved);
VCI_API uint32_t VCI_CALL VCI_CloseDevice(uint32_t deviceType, uint32_t deviceIndex);
VCI_API uint32_t VCI_CALL VCI_InitCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                      const VciInitConfig *config);
VCI_API uint32_t VCI_CALL VCI_ReadBoardInfo(uint32_t deviceType, uint32_t deviceIndex, VciBoardInfo *info);
VCI_API uint32_t VCI_CALL VCI_ReadErrInfo(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                          VciErrorInfo *error);
VCI_API uint32_t VCI_CALL VCI_ReadCANStatus(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                            VciChannelStatus *status);
VCI_API uint32_t VCI_CALL VCI_GetReference(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data);
VCI_API uint32_t VCI_CALL VCI_SetReference(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                           uint32_t referenceType, void *data);
VCI_API uint32_t VCI_CALL VCI_GetReceiveNum(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel);
VCI_API uint32_t VCI_CALL VCI_ClearBuffer(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel);
VCI_API uint32_t VCI_CALL VCI_StartCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel);
VCI_API uint32_t VCI_CALL VCI_ResetCAN(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel);
VCI_API uint32_t VCI_CALL VCI_Transmit(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                       const VciFrame *frames, uint32_t count);
VCI_API uint32_t VCI_CALL VCI_Receive(uint32_t deviceType, uint32_t deviceIndex, uint32_t channel,
                                      VciFrame *frames, uint32_t capacity, int32_t waitMs);

/* Pointer types of the functions, for callers that resolve them at run time. */
typedef uint32_t(VCI_CALL *VciOpenDeviceFn)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciCloseDeviceFn)(uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciInitCanFn)(uint32_t, uint32_t, uint32_t, const VciInitConfig *);
typedef uint32_t(VCI_CALL *VciReadBoardInfoFn)(uint32_t, uint32_t, VciBoardInfo *);
typedef uint32_t(VCI_CALL *VciReadErrInfoFn)(uint32_t, uint32_t, uint32_t, VciErrorInfo *);
typedef uint32_t(VCI_CALL *VciReadCanStatusFn)(uint32_t, uint32_t, uint32_t, VciChannelStatus *);
typedef uint32_t(VCI_CALL *VciGetReferenceFn)(uint32_t, uint32_t, uint32_t, uint32_t, void *);
typedef uint32_t(VCI_CALL *VciSetReferenceFn)(uint32_t, uint32_t, uint32_t, uint32_t, void *);
typedef uint32_t(VCI_CALL *VciGetReceiveNumFn)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciClearBufferFn)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciStartCanFn)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciResetCanFn)(uint32_t, uint32_t, uint32_t);
typedef uint32_t(VCI_CALL *VciTransmitFn)(uint32_t, uint32_t, uint32_t, const VciFrame *, uint32_t);
typedef uint32_t(VCI_CALL *VciReceiveFn)(uint32_t, uint32_t, uint32_t, VciFrame *, uint32_t, int32_t);

#ifdef __cplusplus
}
#endif

/* Layout checks: every offset and size is part of the interface. */
#ifdef __cplusplus
#define VCI_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VCI_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
#define VCI_CHECK_FIELD(type, field, offset)                                                                 \
    VCI_STATIC_ASSERT(offsetof(type, field) == (offset), #type "." #field " must be at offset " #offset)

VCI_CHECK_FIELD(VciFrame, identifier, 0);
VCI_CHECK_FIELD(VciFrame, timestamp, 4);
VCI_CHECK_FIELD(VciFrame, timestampValid, 8);
VCI_CHECK_FIELD(VciFrame, sendMode, 9);
VCI_CHECK_FIELD(VciFrame, remote, 10);
VCI_CHECK_FIELD(VciFrame, extended, 11);
VCI_CHECK_FIELD(VciFrame, length, 12);
VCI_CHECK_FIELD(VciFrame, payload, 13);
VCI_CHECK_FIELD(VciFrame, reserved, 21);
VCI_STATIC_ASSERT(sizeof(VciFrame) == 24, "VciFrame must be 24 bytes");

VCI_CHECK_FIELD(VciInitConfig, acceptanceCode, 0);
VCI_CHECK_FIELD(VciInitConfig, acceptanceMask, 4);
VCI_CHECK_FIELD(VciInitConfig, reserved, 8);
VCI_CHECK_FIELD(VciInitConfig, filterMode, 12);
VCI_CHECK_FIELD(VciInitConfig, timing0, 13);
VCI_CHECK_FIELD(VciInitConfig, timing1, 14);
VCI_CHECK_FIELD(VciInitConfig, mode, 15);
VCI_STATIC_ASSERT(sizeof(VciInitConfig) == 16, "VciInitConfig must be 16 bytes");

VCI_CHECK_FIELD(VciErrorInfo, errorCode, 0);
VCI_CHECK_FIELD(VciErrorInfo, detail, 4);
VCI_CHECK_FIELD(VciErrorInfo, extraDetail, 7);
VCI_STATIC_ASSERT(sizeof(VciErrorInfo) == 8, "VciErrorInfo must be 8 bytes");

VCI_CHECK_FIELD(VciBoardInfo, hardwareVersion, 0);
VCI_CHECK_FIELD(VciBoardInfo, firmwareVersion, 2);
VCI_CHECK_FIELD(VciBoardInfo, driverVersion, 4);
VCI_CHECK_FIELD(VciBoardInfo, interfaceVersion, 6);
VCI_CHECK_FIELD(VciBoardInfo, irqNumber, 8);
VCI_CHECK_FIELD(VciBoardInfo, channelCount, 10);
VCI_CHECK_FIELD(VciBoardInfo, serialNumber, 11);
VCI_CHECK_FIELD(VciBoardInfo, hardwareType, 31);
VCI_CHECK_FIELD(VciBoardInfo, alignmentPadding, 71);
VCI_CHECK_FIELD(VciBoardInfo, reserved, 72);
VCI_STATIC_ASSERT(sizeof(VciBoardInfo) == 80, "VciBoardInfo must be 80 bytes");

VCI_CHECK_FIELD(VciChannelStatus, bytes, 0);
VCI_STATIC_ASSERT(sizeof(VciChannelStatus) == 12, "VciChannelStatus must be 12 bytes");

#undef VCI_CHECK_FIELD

#endif /* ORVALIX_VCI_H */
