/* Words that contain keywords, such as integer and doit, beside Far and DO. */
integer _far far_ptr doit If1
main include define
Far Near DO int
