/* Status codes of the tokeniser (range -12007 to -12001) and of country
 * spotting (-12201 and -12200). */
#ifndef KT_STATUS_TOKENISER_H
#define KT_STATUS_TOKENISER_H

#define KT_ERR_TOK_BAD_FUNCTION   (-12001) /* unassigned function code of KTTOKAccess */
#define KT_ERR_TOK_NOT_STARTED    (-12002) /* the library is not started */
#define KT_ERR_TOK_COUNTRY_LIST   (-12003) /* no country list, or the country file cannot be opened */
#define KT_ERR_TOK_EURO_SPECIFIER (-12004) /* bad euro postcode specifier in the country file */
#define KT_ERR_TOK_INPUT_SPEC     (-12005) /* input line count above 100 */
#define KT_ERR_TOK_INPUT_LINES    (-12006) /* an input line specification cannot be resolved */
#define KT_ERR_TOK_POSTCODE       (-12007) /* postcode format or reformatting failure */

#define KT_ERR_CSP_BAD_FUNCTION   (-12200) /* unassigned function code of KTCSPAccess */
#define KT_ERR_CSP_NOT_STARTED    (-12201) /* the library is not started */

#endif
