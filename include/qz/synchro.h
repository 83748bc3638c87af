/* Synchro: two directory trees kept in step.
 *
 * A synchroniser has a source and a destination, each an FTP server or a local folder, and a name under which
 * it remembers between runs what both sides had. A run walks both trees, compares each folder's listings with
 * what is remembered, and copies or deletes what has changed on one side. The flags say in which direction:
 *
 *   SynchroFlag_ToDestination        new and changed source files are copied to the destination; its folders
 *                                    are created
 *   SynchroFlag_ToSource             the same the other way
 *   SynchroFlag_DeleteAtSource       source files that are not at the destination are deleted; where both
 *                                    sides changed, the destination's file wins
 *   SynchroFlag_DeleteAtDestination  destination files that are not at the source are deleted; where both
 *                                    sides changed, the source's file wins, also over the flag above
 *   SynchroFlag_Recurse              subdirectories too
 *
 * Each run gives every file a mark:
 *
 *   =  nothing to do      <  to the source      >  to the destination      !  both sides changed: left alone
 *
 * "<" and ">" copy; when the side copied from does not have the file, they delete it on the other side. With
 * a delete flag a file that is new on one side only can therefore be deleted: these flags are for a side that
 * is to be exactly like the other one. A file that both sides have on the first run is left as it is on both.
 * Directories are never deleted.
 *
 * What a listing shows of an entry is its name, whether it is a directory, its size and its date. Names are
 * the last word of a line: of "my file.txt" only "file.txt" is known. Names with "/", "\" or ":" are left
 * out; on Windows also those with other characters that a file name cannot have, with a dot at the end, and
 * names of devices. A file whose date has no time of day is left alone in that run.
 *
 *   Synchro* synchro = NULL;
 *   status = Synchro_New("photos", SynchroFlag_ToDestination | SynchroFlag_Recurse, "file:///home/me/photos",
 *                        "ftp://me:secret@server/photos", &synchro);
 *   if (synchro == NULL) ...
 *   Synchro_SetStatusMethod(synchro, 0, ShowLine);
 *   status = Synchro_Go(synchro);
 *   while (Synchro_Status(synchro, counters) == SynchroState_Running) OS_Delay(0.1f);
 *   Synchro_Delete(synchro);
 *
 * What is remembered stands in the cache directory (SysDir_Cache): an index, NAME.sync, and a table for each
 * directory; docs/formats.md describes them. Two synchronisers of the same name must not run at the same
 * time. A run that is killed is continued by the next one: each copy and deletion is noted as it is done.
 *
 * A local file is written under another name in the same folder and then takes the place of the old one, so
 * that the old or the new one stands there, complete. On an FTP server the file is overwritten; a guarded run
 * (Synchro_SetGuarded) stores it under another name too.
 *
 * Needs OS_Init. The run has a thread of its own; the status method is called on it. One thread drives a
 * synchroniser; Synchro_Stop and Synchro_Status may be called from any. Null for a synchroniser gives
 * Error_Invalid, or does nothing. */
#ifndef QZ_SYNCHRO_H
#define QZ_SYNCHRO_H

#include "qz/time.h"
#include "qz/types.h"

QZ_BEGIN_C

/* Opaque. */
typedef struct Synchro Synchro;

/* See above. One of the first two must be set. */
#define SynchroFlag_ToDestination 0x00000001u
#define SynchroFlag_ToSource 0x00000002u
#define SynchroFlag_DeleteAtSource 0x00000004u
#define SynchroFlag_DeleteAtDestination 0x00000008u
#define SynchroFlag_Recurse 0x80000000u

/* What a synchroniser is doing. */
enum SynchroState {
  SynchroState_Created = 0,
  SynchroState_Running = 1,
  SynchroState_Failed = 2,        /* the run has ended; counter 0 tells why */
  SynchroState_StopRequested = 3, /* for good; a run that is under way ends soon */
  SynchroState_Finished = 4
};

/* The counters of a run. */
enum SynchroCounter {
  SynchroCounter_Error = 0, /* the status that the run failed with; Error_None: none */
  SynchroCounter_CopiedToSource = 1,
  SynchroCounter_DeletedAtSource = 2,
  SynchroCounter_CopiedToDestination = 3,
  SynchroCounter_DeletedAtDestination = 4,
  SynchroCounter_Count = 5
};

/* Receives one line of text (borrowed, without a line end, at most 4095 bytes) on the thread of the run;
 * Synchro_Go's own lines come on the caller's, and are a part of the run. value: as given to
 * Synchro_SetStatusMethod. It may call Synchro_Status and Synchro_Stop, and must not call Synchro_Delete. */
typedef void (*SynchroStatusMethod)(Word value, const char* text);

/* Makes a synchroniser and reads its index.
 * name: the index's, copied; its file is NAME.sync in the cache directory. flags: SynchroFlag values. source,
 * destination: URLs (copied): "ftp://user:password@host/path", "file:///path"; without a user the login is
 * anonymous. An FTP URL without a path means the login's directory. HTTP URLs are accepted, but a run cannot
 * list them.
 * synchro: receives it, owned (free with Synchro_Delete); null after a failure, and also with Error_None when
 * the index could not be read: look at it, not only at the status.
 * Error_None; Error_NotFound when neither SynchroFlag_ToDestination nor SynchroFlag_ToSource is set;
 * Error_Invalid for a null argument, for a name that is no part of a path, and for what is no URL;
 * Error_Memory. */
QZ_API ErrorCode Synchro_New(const char* name, uint32_t flags, const char* source, const char* destination,
                             Synchro** synchro);

/* Sets what receives the status lines. value: passed to it. method: null for none. Not during a run. Returns
 * the synchroniser. */
QZ_API Synchro* Synchro_SetStatusMethod(Synchro* synchro, Word value, SynchroStatusMethod method);

/* Starts a run, and returns at once. The counters become 0.
 * Error_None, also when a run is under way ("Go: Already running!" is sent, and nothing changes);
 * Error_Memory when the thread cannot be started; Error_Cancel after Synchro_Stop: nothing is started. */
QZ_API ErrorCode Synchro_Go(Synchro* synchro);

/* Returns the state (enum SynchroState). counters: receives five numbers (enum SynchroCounter), may be null;
 * all 0 for a null synchroniser. */
QZ_API int32_t Synchro_Status(Synchro* synchro, uint32_t* counters);

/* Stops a run that is under way, waits for its end, and frees the synchroniser. Null is ignored. A call from
 * the status method is refused with a report through Error. */
QZ_API void Synchro_Delete(Synchro* synchro);

/* ---- additions ---- */

/* Synchro_New for a synchroniser that keeps its index, its tables and NAME.xfer in a directory of the
 * caller's. directory: exists, copied; null: SysDir_Cache. */
QZ_API ErrorCode Synchro_NewIn(const char* directory, const char* name, uint32_t flags, const char* source,
                               const char* destination, Synchro** synchro);

/* Sets the data connections of FTP sides. isActive: 1, the server opens them; 0 (the default), passive mode.
 * Not during a run. Returns the synchroniser. */
QZ_API Synchro* Synchro_SetActive(Synchro* synchro, int32_t isActive);

/* Asks the run to end, for good: the state becomes SynchroState_StopRequested and stays, and Synchro_Go gives
 * Error_Cancel from now on. A run ends within a second, inside a file too, but for the time that a host name
 * is looked up and that a flush to the disk takes: what was written of the file is removed on a local side,
 * and in a guarded run on a server. What was done is remembered. Returns at once. From any thread.
 * Error_None; Error_Invalid for null. */
QZ_API ErrorCode Synchro_Stop(Synchro* synchro);

/* Makes the runs from now on plans, or runs again. A plan lists and decides both trees, sends the lines and
 * calls the entry method as a run does, and counts what a run would copy and delete. It makes no folder,
 * copies and deletes nothing, and leaves the cache directory as it is: tables, journals, and what a killed
 * run left. Its listings are files of the temporary directory meanwhile. Where a run would make a folder, a
 * plan takes it for empty; a folder that refuses to be entered and is shown to be there fails
 * ("No Access"). isPlanOnly: 1 or 0 (the default). Not during a run. Returns the synchroniser. */
QZ_API Synchro* Synchro_SetPlanOnly(Synchro* synchro, int32_t isPlanOnly);

/* What a run is about to do with an entry. */
enum SynchroDecision {
  SynchroDecision_Leave = 0,
  SynchroDecision_CopyToSource = 1,
  SynchroDecision_CopyToDestination = 2,
  SynchroDecision_DeleteAtSource = 3,
  SynchroDecision_DeleteAtDestination = 4,
  SynchroDecision_Enter = 5 /* a directory */
};

/* Why. */
enum SynchroReason {
  SynchroReason_Unchanged = 0, /* nothing to do */
  SynchroReason_Missing = 1,   /* copied: the other side does not have it */
  SynchroReason_Changed = 2,   /* copied: it has changed */
  SynchroReason_Gone = 3,      /* deleted: the other side does not have it */
  SynchroReason_Conflict = 4,  /* left: both sides changed */
  SynchroReason_Unclear = 5,   /* left: its size or date cannot be read */
  SynchroReason_Directory = 6, /* entered, or not, as the flags say */
  /* guarded runs: */
  SynchroReason_Alike = 7,      /* left: both sides have the same bytes; in step from now on */
  SynchroReason_Kept = 8,       /* left: no flag follows it, or it was never in step */
  SynchroReason_NotWhole = 9,   /* left: a listing of the folder cannot be trusted in what it does not show */
  SynchroReason_Forgotten = 10, /* neither side has it any more: the table loses it, whatever is answered */
  SynchroReason_Ambiguous = 11, /* left: a listing may mean another name */
  SynchroReason_Compare = 12    /* both files are about to be read, and the entry is then told again with what
                                   came of it; SynchroAnswer_Leave leaves it unread */
};

/* What one side has. All 0 for nothing. */
typedef struct SynchroValues {
  int32_t isPresent;
  int32_t isDirectory;
  uint32_t size; /* bytes; of a directory, its number of links */
  Time time;     /* of the last modification, as listed */
} SynchroValues;

/* An entry. Everything is the synchroniser's and valid during the call only. */
typedef struct SynchroEntryInfo {
  const char* directory; /* relative to the roots; empty for them */
  const char* name;
  int32_t decision;        /* SynchroDecision */
  int32_t reason;          /* SynchroReason */
  int32_t isKnown;         /* 1 when the table had it before this run */
  SynchroValues now[2];    /* of the source, of the destination. What a side that has lost it had stays, but
                              for isPresent; of an unclear entry only isPresent is sure */
  SynchroValues before[2]; /* as the table had them; all 0 for a new entry */
} SynchroEntryInfo;

/* What an entry method answers; any other number is taken for SynchroAnswer_Leave. */
enum SynchroAnswer {
  SynchroAnswer_Proceed = 0,
  SynchroAnswer_Leave = 1, /* nothing is done to the file, and the directory is not entered */
  /* Settles a conflict of two files in a guarded run, when the flags have this direction; anywhere else the
   * entry is left. The decision becomes this copy. */
  SynchroAnswer_CopyToSource = 2,
  SynchroAnswer_CopyToDestination = 3
};

/* Is told of each file and folder before anything is done with it, in the order of the run, on its thread. It
 * may call Synchro_Status and Synchro_Stop (nothing is done to the entry then), and must not call
 * Synchro_Delete. value: as given to Synchro_SetEntryMethod. */
typedef int32_t (*SynchroEntryMethod)(Word value, const SynchroEntryInfo* entry);

/* Sets what is asked about each entry. A file that is left has the mark "=" in its status line; what was to
 * be done is decided again by the next run. value: passed to it. method: null for none. Not during a run.
 * Returns the synchroniser. */
QZ_API Synchro* Synchro_SetEntryMethod(Synchro* synchro, Word value, SynchroEntryMethod method);

/* Is told what came of a file, after its status line: entry as it was decided, with the answer of the entry
 * method; of a plan, what a copy or a deletion certainly gives. Also of a directory that could not be listed
 * (its own path, an empty name), and in a guarded run of a name that cannot be synchronised
 * (SynchroDecision_Leave, SynchroReason_Unclear, Error_Invalid). On the thread of the run; the rules of entry
 * methods hold. */
typedef void (*SynchroResultMethod)(Word value, const SynchroEntryInfo* entry, ErrorCode status);

/* Sets what is told of results. value: passed to it. method: null for none. Not during a run. Returns the
 * synchroniser. */
QZ_API Synchro* Synchro_SetResultMethod(Synchro* synchro, Word value, SynchroResultMethod method);

/* Makes the runs from now on guarded, or not. A guarded run decides by these rules in place of those above; a
 * file is in step when the table shows it on both sides with nothing left to do, and only such files have a
 * line in the tables that a guarded run writes:
 *
 *   It acts in the directions of the flags only.
 *   It deletes a file only when it was in step, has not changed since on the side that still has it, and both
 *   sides' listings can be trusted: one that shows nothing where files were known cannot, nor one with a line
 *   that was not understood or not complete. Nothing is copied into such a folder either where the flags
 *   delete on the other side.
 *   It overwrites a file only when that was in step and is as the table has it. When both sides changed, or
 *   both have a file that was never in step, the bytes are compared: the same are in step from now on, others
 *   are a conflict ("!"), shown and left. Where one side is a server nothing is compared: two changes are a
 *   conflict, and of files that were never in step the sizes alone decide.
 *   Before it copies or deletes it asks both sides again, and the target once more when the new file is
 *   complete: a file that is not as it was listed is left. Its status line then ends with "Exists" (in a free
 *   place) or "Retry". What a server does not call missing by code 550 may be there; without MLST by that to
 *   SIZE where the connection has told a size before, else to SIZE and MDTM.
 *   A folder that its parent's listing shows and that cannot be entered or listed fails with Error_NoAccess.
 *   A root that shows nothing or is missing where files were known ends the run with Error_NotFound, one with
 *   a line that was not understood or not complete with Error_Invalid, and so does a damaged table of it.
 *   Links, and names that a table cannot hold, are left. So are ambiguous names ("* Ambiguous: ", and
 *   "Invalid" in the status line): with blanks or "->" beside a server without MLSD, and on Windows names
 * that differ only in case.
 *
 * Servers are listed exactly (MLSD, else LIST, and MDTM for files without a time of day). A LIST may hide
 * names with a dot at the front: such files are asked for by SIZE and MDTM. A file is stored on a server
 * under another name ("xfer" and a number) and renamed; where the server does not rename over a file, the old
 * one is moved aside meanwhile. What a killed run leaves of both, the next one removes or moves back; a plan
 * takes what is to be moved back under its own name. A file that came incomplete gets no place ("Ended"), and
 * is sent again by the next run. After uploads their folder is listed once more; behind a run that was
 * stopped or killed before that, what the server shows of the size that was sent is the run's own work. From
 * one server to another files go through a file of the temporary directory. A connection that was lost is
 * made again for the next file; without it the run fails.
 *
 * isGuarded: 1 or 0 (the default). Not during a run. Error_None; Error_Invalid for null; Error_Fail when a
 * side is an HTTP server: nothing is changed. */
QZ_API ErrorCode Synchro_SetGuarded(Synchro* synchro, int32_t isGuarded);

QZ_END_C

#endif
