/* The part of the simulator's plug-in interface (XPLM) and widget library (XPWidgets) that the
 * plug-in uses, declared from the simulator's binary interface. The simulator process defines
 * these functions when it loads the plug-in; the plug-in links against no library for them.
 * On the simulator's Linux builds int is 32 bits and pointers are native. */
#ifndef OVIX_XPLANE_XPLM_API_H
#define OVIX_XPLANE_XPLM_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The handles are plain void pointers, so the compiler accepts a menu where a dataref belongs. The
   plug-in takes null as not found or not created. */
typedef void* XPLMHotKeyID;
typedef void* XPLMCommandRef;
typedef void* XPLMDataRef;
typedef void* XPLMMenuID;
typedef void* XPWidgetID;
typedef int XPLMPluginID;
typedef int XPLMCommandPhase;
typedef int XPWidgetClass;
typedef int XPWidgetPropertyID;
typedef int XPWidgetMessage;

/* refcon comes back as given at registration; the plug-in stores an action number in the pointer
   itself, so RECENTER travels as the value 2. */
typedef void (*XPLMHotKey_f)(void* refcon);
typedef int (*XPLMCommandCallback_f)(XPLMCommandRef command, XPLMCommandPhase phase, void* refcon);
/* The answer sets the next call: positive is seconds, negative a number of flight loops, 0 stops
   the calls. The -1.0f of xovixCallback therefore means every loop. */
typedef float (*XPLMFlightLoop_f)(float since_last_call, float since_last_loop, int counter, void* refcon);
typedef void (*XPLMMenuHandler_f)(void* menu_ref, void* item_ref);
typedef int (*XPWidgetFunc_t)(XPWidgetMessage message, XPWidgetID widget, intptr_t param1, intptr_t param2);

/* These numbers belong to the simulator's binary interface: the compiler cannot check them against
   it. */
enum {
    xplm_DownFlag = 8,
    xplm_UpFlag = 16,

    /* A held command repeats Continue between one Begin and one End; acting on Begin alone makes a
       press toggle once. */
    xplm_CommandBegin = 0,
    xplm_CommandContinue = 1,
    xplm_CommandEnd = 2,

    XPLM_MSG_PLANE_LOADED = 102,
    XPLM_USER_AIRCRAFT = 0,
    XPLM_PLUGIN_XPLANE = 0,

    XPLM_VK_F8 = 0x77,
    XPLM_VK_F9 = 0x78,
    XPLM_VK_F10 = 0x79,

    xpWidgetClass_MainWindow = 1,
    xpWidgetClass_Button = 3,
    xpWidgetClass_Caption = 6,

    xpProperty_MainWindowHasCloseBoxes = 1200,
    /* Equal to the property number above without conflict: one is passed as a message, the other
       as a property. */
    xpMessage_CloseButtonPushed = 1200,
    xpMsg_PushButtonPressed = 1300
};

XPLMHotKeyID XPLMRegisterHotKey(char virtual_key, int flags, const char* description,
                                XPLMHotKey_f callback, void* refcon);
void XPLMUnregisterHotKey(XPLMHotKeyID hot_key);

XPLMCommandRef XPLMCreateCommand(const char* name, const char* description);
void XPLMRegisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before,
                                void* refcon);
/* Handler, before and refcon must equal those of the registration for the handler to be found and
   removed. */
void XPLMUnregisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before,
                                  void* refcon);

XPLMDataRef XPLMFindDataRef(const char* name);
int XPLMGetDatai(XPLMDataRef ref);
void XPLMSetDatai(XPLMDataRef ref, int value);
float XPLMGetDataf(XPLMDataRef ref);
void XPLMSetDataf(XPLMDataRef ref, float value);

void XPLMRegisterFlightLoopCallback(XPLMFlightLoop_f callback, float interval, void* refcon);
void XPLMUnregisterFlightLoopCallback(XPLMFlightLoop_f callback, void* refcon);

XPLMMenuID XPLMFindPluginsMenu(void);
/* Answers the new item's index, which XPLMCreateMenu takes as parent_item to hang the submenu on. */
int XPLMAppendMenuItem(XPLMMenuID menu, const char* name, void* item_ref, int ignored);
XPLMMenuID XPLMCreateMenu(const char* name, XPLMMenuID parent, int parent_item,
                          XPLMMenuHandler_f handler, void* menu_ref);

void XPLMGetVersions(int* sim_version, int* sdk_version, int* host_id);

/* Screen coordinates grow upwards, so top is the larger number: the setup window's 600 to 450 is
   150 high. */
XPWidgetID XPCreateWidget(int left, int top, int right, int bottom, int visible, const char* descriptor,
                          int is_root, XPWidgetID container, XPWidgetClass widget_class);
void XPShowWidget(XPWidgetID widget);
void XPHideWidget(XPWidgetID widget);
void XPAddWidgetCallback(XPWidgetID widget, XPWidgetFunc_t callback);
void XPSetWidgetProperty(XPWidgetID widget, XPWidgetPropertyID property, intptr_t value);

#ifdef __cplusplus
}
#endif

#endif
