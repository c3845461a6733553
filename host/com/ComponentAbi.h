/* The binary face of an in-process control library, for containers that load
 * the library file with dlopen and reach it only through its four entry
 * points and the objects those hand out. Plain C, so that a container in any
 * language (and one built with another compiler) can use it.
 *
 * A container:
 *   1. DllRegisterServer() once, at install time: the registry then holds the
 *      library, its classes and their ProgIDs (host/com/Registry.h).
 *   2. DllGetClassObject(clsid, TOVRA_IID_CLASSFACTORY, &f): the factory of a
 *      class id, as a TovraFactory*.
 *   3. f->vtbl->createInstance(f, NULL, &c): a new instance of that class,
 *      initialised as a designer initialises a control it places (Initialize,
 *      then InitProperties), as a TovraInstance*.
 *   4. c->vtbl->invoke(...) by member id, c->vtbl->connect(...) by event id.
 *   5. c->vtbl->release(c), f->vtbl->release(f); DllCanUnloadNow() is then 0
 *      and the file may be closed.
 *
 * Every object handed out has one owner, who calls its release once; there
 * is no reference counting. Everything runs on the container's one user-
 * interface thread (the library registers for the apartment model).
 *
 * An instance may be released from inside one of its own calls: by an event
 * handler, or by a handler of another instance's event that the call raised.
 * The release then ends the instance for its owner at once (its handlers hear
 * no more events, a further invoke or connect gives TOVRA_E_INVALIDARG) and
 * the instance is deleted when its outermost call returns; the controls'
 * code that raised the event runs to its end on a live object.
 */
#ifndef TOVRA_COMPONENT_ABI_H
#define TOVRA_COMPONENT_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TOVRA_EXPORT __attribute__((visibility("default")))
#else
#define TOVRA_EXPORT
#endif

/* ---- Status codes: 0 and 1 succeed, negative values fail -------------------- */

#define TOVRA_S_OK 0
#define TOVRA_S_FALSE 1                /* done, the answer is no (DllCanUnloadNow) */
#define TOVRA_E_FAIL (-1)              /* an unexpected failure */
#define TOVRA_E_INVALIDARG (-2)        /* a null pointer, unknown kind, type or event id */
#define TOVRA_E_CLASSNOTAVAILABLE (-3) /* the library has no class of that id */
#define TOVRA_E_NOINTERFACE (-4)       /* the object has no interface of that id */
#define TOVRA_E_EXCEPTION (-5)         /* the member failed: see TovraError */
#define TOVRA_E_REGISTRY (-6)          /* the registry could not be read or written */

/* The interface id of TovraFactory: the version of this binary face. */
#define TOVRA_IID_CLASSFACTORY "tovra.ClassFactory.1"

/* ---- Values -------------------------------------------------------------------- */

enum {
    TOVRA_VT_EMPTY = 0,
    TOVRA_VT_BOOLEAN = 1, /* u.boolean: True -1, False 0 */
    TOVRA_VT_INTEGER = 2, /* u.integer: 16-bit */
    TOVRA_VT_LONG = 3,    /* u.long32 */
    TOVRA_VT_SINGLE = 4,  /* u.single */
    TOVRA_VT_DOUBLE = 5,  /* u.dbl */
    TOVRA_VT_COLOR = 6,   /* u.color: OLE_COLOR, 0x00BBGGRR or 0x800000nn */
    TOVRA_VT_STRING = 7,  /* u.string: UTF-8, NUL-terminated */
    TOVRA_VT_NOTHING = 8  /* an object reference to no object */
};

/* One value in or out of a call. Font and picture objects live in the
 * library's own heap and do not cross this face: a get of a property that
 * holds one fails with error 13, and a putref takes only Nothing. A string
 * that a call returns belongs to the instance and stays valid until the next
 * call on that instance or its release. */
typedef struct TovraValue {
    int32_t type; /* TOVRA_VT_... */
    union {
        int16_t boolean;
        int16_t integer;
        int32_t long32;
        float single;
        double dbl;
        uint32_t color;
        const char* string;
    } u;
} TovraValue;

/* Why a member failed: the runtime's error number (438 no such member or
 * form, 382 set not supported at run time, 13 type mismatch, ...) and its
 * message, which stays valid until the next call on the instance. */
typedef struct TovraError {
    int32_t number;
    const char* message;
} TovraError;

/* ---- Instances ------------------------------------------------------------------ */

enum {
    TOVRA_INVOKE_GET = 1,    /* read a property: result receives the value */
    TOVRA_INVOKE_PUT = 2,    /* assign by value: argument converted to the member's type */
    TOVRA_INVOKE_PUTREF = 3, /* assign by reference (Font, Picture) */
    TOVRA_INVOKE_CALL = 4    /* call the method */
};

typedef void (*TovraEventHandler)(void* context, int32_t eventId);

typedef struct TovraInstance TovraInstance;
typedef struct TovraInstanceVtbl {
    /* One member by member id. argument is read for PUT and PUTREF, result
     * (may be NULL) receives the value of GET and Empty otherwise, error (may
     * be NULL) receives the runtime error when the status is
     * TOVRA_E_EXCEPTION. A member that lacks the form asked for fails with
     * 438 and changes nothing. Events raised during the call reach their
     * handlers before it returns. */
    int32_t (*invoke)(TovraInstance* self, int32_t memberId, int32_t kind, const TovraValue* argument,
                      TovraValue* result, TovraError* error);
    /* Calls handler(context, eventId) each time the instance raises that
     * event, from inside the call that raised it, for the instance's whole
     * life. An id that the class's event interface lacks gives
     * TOVRA_E_INVALIDARG. The handler may call back into the instance. */
    int32_t (*connect)(TovraInstance* self, int32_t eventId, TovraEventHandler handler, void* context);
    /* Ends the instance: at once, or, when it comes during a call on the
     * instance (from an event handler), as that call returns. That call's
     * result and error stay readable until the next call on this thread. */
    void (*release)(TovraInstance* self);
} TovraInstanceVtbl;
struct TovraInstance {
    const TovraInstanceVtbl* vtbl;
};

/* ---- Class factories ------------------------------------------------------------- */

typedef struct TovraFactory TovraFactory;
typedef struct TovraFactoryVtbl {
    /* A new instance. iid is NULL or the class's default dispatch interface id
     * (as registered); any other gives TOVRA_E_NOINTERFACE. */
    int32_t (*createInstance)(TovraFactory* self, const char* iid, TovraInstance** instance);
    /* lock nonzero keeps the library loaded without an instance; zero undoes
     * one earlier lock (TOVRA_E_INVALIDARG when there is none). */
    int32_t (*lockServer)(TovraFactory* self, int32_t lock);
    /* Gives the factory back. Its locks stay until unlocked. */
    void (*release)(TovraFactory* self);
} TovraFactoryVtbl;
struct TovraFactory {
    const TovraFactoryVtbl* vtbl;
};

/* ---- The four entry points of a library file --------------------------------------
 *
 *   int32_t DllRegisterServer(void);
 *       Writes the library, class and ProgID registration into the registry.
 *       TOVRA_S_OK, or TOVRA_E_REGISTRY (a damaged registry file is left as
 *       it was).
 *   int32_t DllUnregisterServer(void);
 *       Removes exactly this library's entries. TOVRA_S_OK or TOVRA_E_REGISTRY.
 *   int32_t DllGetClassObject(const char* clsid, const char* iid, void** factory);
 *       *factory receives a TovraFactory* for the class id ("{...}", any
 *       case) when iid is TOVRA_IID_CLASSFACTORY, else NULL with
 *       TOVRA_E_CLASSNOTAVAILABLE, TOVRA_E_NOINTERFACE or TOVRA_E_INVALIDARG.
 *   int32_t DllCanUnloadNow(void);
 *       TOVRA_S_OK when no instance is alive and no factory is held or
 *       locked, TOVRA_S_FALSE otherwise.
 *
 * Their types, for dlsym: */
typedef int32_t (*TovraDllRegisterServerFn)(void);
typedef int32_t (*TovraDllUnregisterServerFn)(void);
typedef int32_t (*TovraDllGetClassObjectFn)(const char* clsid, const char* iid, void** factory);
typedef int32_t (*TovraDllCanUnloadNowFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRA_COMPONENT_ABI_H */
