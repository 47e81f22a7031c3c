/* Status codes of the capture framework (the session entry VODIZED, its
 * pick lists, monikers and engine protocol). Their standard texts are in
 * module "UFErrors" of the language resource file. The warnings are
 * -4344, -4340, -4339, -4338, -4336 to -4332, -4316 and -4312; every other
 * code is an error. -4343 belongs to the verification client's settings
 * (kt_status_verify.h). */
#ifndef KT_STATUS_CAPTURE_H
#define KT_STATUS_CAPTURE_H

/* The engine protocol. */
#define KT_ERR_UF_FRAMEWORK_DOES_IT   (-4300) /* the engine leaves the operation to the framework */
#define KT_ERR_UF_REFINE_TO_ENGINE    (-4301) /* the framework's refine hands the refine back to the engine */
#define KT_ERR_UF_GLUE_NOT_OPEN       (-4302) /* server glue: a data request before the data set was opened */
#define KT_ERR_UF_GLUE_NO_SERVER      (-4303) /* server glue: no server instance on the connection */
#define KT_ERR_UF_UNKNOWN_CODE        (-4304) /* VODIZED with an unassigned function code */
#define KT_ERR_UF_CANT_STEP_IN        (-4306) /* step-in on an entry that cannot be stepped into */
#define KT_ERR_UF_BAD_INDEX           (-4307) /* an entry index outside the pick list */
#define KT_ERR_UF_BAD_LAYOUT          (-4308) /* a layout index outside the layouts */
#define KT_ERR_UF_NO_REQUEST          (-4309) /* VODIZED without a request block (return value) */
#define KT_ERR_UF_NO_ENGINE           (-4310) /* no engine is open */
#define KT_ERR_UF_COUNTRY_NOT_SERVED  (-4311) /* the engine asked for does not serve the data set */
#define KT_ERR_UF_CANCELLED           (-4312) /* warning: the search was cancelled */
#define KT_ERR_UF_LAYOUT_NAME         (-4313) /* a layout name is not valid */
#define KT_ERR_UF_SIEVE_RESULT        (-4314) /* a drill-down result could not be read */
/* -4315: no address to read: Element without one; Format or Element of a
 * record of another session, open or closed; a record whose engine lines
 * were lost with its search. */
#define KT_ERR_UF_NO_ADDRESS          (-4315)
#define KT_ERR_UF_SOME_HELD           (-4316) /* warning: some but not all matches are held */
#define KT_ERR_UF_NOTHING_TO_STEP     (-4317) /* the engine has nothing to step into */
#define KT_ERR_UF_NOTHING_TO_STEP_OUT (-4318) /* the engine has no level to step out of */
#define KT_ERR_UF_OPTIONS_UNSUPPORTED (-4319) /* an engine option is not supported */
#define KT_ERR_UF_UNKNOWN_FUNCTION    (-4320) /* an engine does not serve the function code */
#define KT_ERR_UF_FUNCTION_FORWARDED  (-4321) /* as -4320, reported to the caller of a forwarded
                                                 operation; also: no data set chosen at SetEngine,
                                                 no current layout */
#define KT_ERR_UF_BAD_ENGINE_INDEX    (-4322) /* Engine or SetEngine with an index outside the engine list */
#define KT_ERR_UF_MONIKER_TYPE        (-4323) /* a moniker of an unknown type */
#define KT_ERR_UF_MONIKER_ENGINE      (-4324) /* a moniker of another engine */
#define KT_ERR_UF_MONIKER_COUNTRY     (-4325) /* a moniker of another data set */
#define KT_ERR_UF_MONIKER_DATE        (-4326) /* a moniker of another data date */
#define KT_ERR_UF_NO_TEXT             (-4327) /* a text the operation needs was not given (Refine,
                                                 SetCountry) */
#define KT_ERR_UF_UNKNOWN_DATA_SET    (-4328) /* SetCountry: no data set is installed under the identifier */
#define KT_ERR_UF_PROMPT_SET          (-4329) /* a search prompt set out of range */
#define KT_ERR_UF_SHORT_BLOCK         (-4330) /* VODIZED with a block smaller than its header (return value),
                                                 or than the fields of its operation (status) */
#define KT_ERR_UF_NOT_OPEN            (-4331) /* an operation (Close too) on a session that is not open
                                                 (closed already, or none) */
#define KT_ERR_UF_NONE_HELD_LARGE     (-4332) /* warning: matches exist, none held, large list */
#define KT_ERR_UF_NONE_HELD           (-4333) /* warning: matches exist, none held */
#define KT_ERR_UF_NO_MATCH            (-4334) /* warning: no match */
#define KT_ERR_UF_NO_MATCH_PARTIAL    (-4335) /* warning: no match, a partial address is allowed */
#define KT_ERR_UF_SOME_HELD_LARGE     (-4336) /* warning: some but not all held, large list */
#define KT_ERR_UF_MONIKER_TOO_LONG    (-4337) /* the moniker does not fit the caller's buffer */
#define KT_ERR_UF_TOO_MANY            (-4338) /* warning: too many matches */
#define KT_ERR_UF_SOME_HELD_STAGE2    (-4339) /* warning: as -4316 in the drill-down's second stage */
#define KT_ERR_UF_SOME_HELD_LARGE_STAGE2 (-4340) /* warning: as -4336 in the drill-down's second stage */
#define KT_ERR_UF_MONIKER_CHECK       (-4341) /* a moniker's check character is wrong */
#define KT_ERR_UF_MONIKER_BLANK       (-4342) /* an empty or missing moniker text */
#define KT_ERR_UF_TIME_LIMIT          (-4344) /* warning: the search stopped at its time limit; the list
                                                 holds what was found so far */

/* The framework's server glue: a scan found more matches than wanted. */
#define KT_ERR_UF_GLUE_TOO_MANY       (-4400)

#endif
