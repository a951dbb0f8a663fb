// The ids that come with Quorvel, as the file check of library files needs
// them: the part kinds the page can draw, the groups of parts (`module.`) and
// the ready-made tools (`template.`) of the built-in parts library. The list
// is the built-in library's own (a test compares it with the library's data
// files), so the check can tell when a file puts its part in place of one
// that ships.

const KINDS = [
  'text.banner', 'layout.card', 'layout.split', 'layout.tabs',
  'layout.drawer', 'layout.repeater', 'text.heading', 'text.callout',
  'layout.divider', 'text.accordion', 'text.kpi_callout', 'data.grid',
  'data.kanban', 'data.checklist', 'data.timeline', 'data.calendar',
  'data.tree', 'data.kv', 'data.comparator', 'data.map',
  'data.pivot', 'data.directory', 'data.invoice_preview', 'data.gantt',
  'data.itinerary_day', 'data.comparison_matrix', 'data.calendar_month', 'data.kanbantable_split',
  'viz.metric', 'viz.progress', 'viz.bar', 'viz.line',
  'viz.breakdown', 'viz.gauge', 'viz.donut', 'viz.sparkgrid',
  'viz.heatmap', 'viz.funnel', 'viz.waterfall', 'viz.radar',
  'viz.scatter', 'viz.bullet', 'text.stat_ribbon', 'viz.pareto',
  'viz.sankey_flow', 'input.text', 'input.number', 'input.select',
  'input.segmented', 'input.toggle', 'input.date', 'input.slider',
  'input.markdown', 'input.currency_calc', 'input.rating', 'input.tags',
  'input.tap_counter', 'input.tick_grid', 'input.countdown', 'input.date_range',
  'input.pomodoro', 'input.unit_converter', 'input.checklist_adder', 'input.signature',
  'input.quick_expense_bar', 'media.dropzone', 'media.pdf', 'media.gallery',
  'media.audio', 'action.import_paste', 'mobile.camera', 'mobile.voice',
  'mobile.scanner', 'mobile.location', 'action.button', 'action.formula',
  'action.gate', 'action.timer', 'action.calculator', 'action.workings',
  'media.marked_picture', 'media.picture_work', 'data.detail', 'data.card',
  'data.booking_chart', 'data.wheel', 'data.steps', 'data.settle',
  'data.plan', 'data.letter', 'action.press', 'action.export',
  'action.approvals', 'action.loan_calc', 'action.roi_break_even', 'action.whatif_scenario_matrix',
  'action.duplicate_detector',
];

const MODULES = [
  'module.invoice_ledger', 'module.trip_planner', 'module.quote_comparison',
  'module.budget_overview', 'module.tax_invoice', 'module.project_board',
  'module.power_load_budget', 'module.time_and_billing', 'module.cost_check',
  'module.schedule_and_costs', 'module.chore_chart', 'module.bill_reminders',
  'module.grocery_run', 'module.contents_register', 'module.savings_goal',
  'module.loan_repayments', 'module.site_diary', 'module.defects_to_fix',
  'module.materials_order', 'module.toolbox_talk', 'module.variations',
  'module.job_costing', 'module.membership_fees', 'module.action_items',
  'module.meeting_minutes', 'module.attendance_sheet', 'module.volunteer_hours',
  'module.duty_roster', 'module.donations_received', 'module.daily_takings',
  'module.stock_on_hand', 'module.supplier_contacts', 'module.price_and_margin',
  'module.scan_stocktake', 'module.orders_to_send', 'module.lead_pipeline',
  'module.quote_builder', 'module.overdue_invoices', 'module.weekly_timesheet',
  'module.expense_claims', 'module.mileage_log', 'module.customer_details',
  'module.workout_log', 'module.medication_times', 'module.symptom_diary',
  'module.blood_pressure', 'module.lesson_bookings', 'module.marks_book',
  'module.homework_planner', 'module.study_sessions', 'module.guest_replies',
  'module.seating_plan', 'module.run_sheet', 'module.ticket_sales',
  'module.planting_calendar', 'module.harvest_record', 'module.livestock_register',
  'module.rainfall_record', 'module.collection_catalogue', 'module.catch_log',
  'module.score_sheet', 'module.rent_ledger', 'module.property_inspection',
  'module.repair_requests', 'module.fuel_log', 'module.service_history',
  'module.prestart_check', 'module.pet_health_record', 'module.draft_and_outline',
  'module.content_calendar', 'module.website_change_log', 'module.newsletter_issue',
  'module.equipment_loans', 'module.bookings', 'module.room_bookings',
  'module.delivery_run', 'module.packing_checklist', 'module.places_to_stay',
  'module.maintenance_schedule', 'module.recipe_card', 'module.meal_plan',
  'module.reading_log', 'module.watch_list', 'module.key_dates_and_renewals',
  'module.readings_log', 'module.profile_cards', 'module.papers_checklist',
  'module.incident_log', 'module.account_per_person', 'module.applications_and_claims',
  'module.batch_log', 'module.made_to_order_tracker', 'module.inspection_round',
  'module.who_owes_what', 'module.how_to_handbook', 'module.daily_check_in',
  'module.job_ticket', 'module.tally_by_day', 'module.practice_log',
  'module.keep_in_touch', 'module.sightings_and_finds', 'module.shift_and_pay_check',
  'module.use_by_stock', 'module.recipe_costing', 'module.visit_record',
  'module.out_on_consignment', 'module.before_and_after', 'module.pots_and_what_is_left',
  'module.chasing_list', 'module.waiting_list', 'module.measurements_record',
  'module.league_table', 'module.piece_rate_pay_sheet', 'module.set_list',
  'module.handover_notes',
];

const TEMPLATES = [
  'template.dog_walking_round', 'template.household_budget', 'template.family_chores',
  'template.renovation_job', 'template.club_membership', 'template.committee_meetings',
  'template.cafe_day_book', 'template.stock_control', 'template.freelance_desk',
  'template.quotes_and_invoices', 'template.client_hours', 'template.sales_leads',
  'template.training_log', 'template.tutoring_practice', 'template.class_marks',
  'template.study_planner', 'template.wedding_planner', 'template.garden_planner',
  'template.farm_records', 'template.collectors_register', 'template.rental_property',
  'template.vehicle_logbook', 'template.pet_records', 'template.volunteer_coordinator',
  'template.writing_desk', 'template.newsletter_desk', 'template.website_updater',
  'template.fundraising_appeal', 'template.gear_lending', 'template.hall_bookings',
  'template.delivery_rounds', 'template.holiday_plan', 'template.recipes_and_meals',
  'template.reading_and_viewing', 'template.job_hunt', 'template.maintenance_planner',
  'template.carers_file', 'template.compliance_register', 'template.health_diary',
  'template.made_to_order_workshop', 'template.repair_workshop', 'template.shared_kitty',
  'template.service_round', 'template.group_progress', 'template.gigs_and_events_book',
  'template.survey_season', 'template.clients_and_sessions', 'template.animal_care_unit',
  'template.small_accommodation', 'template.team_season', 'template.building_committee',
  'template.batches_and_tracing', 'template.money_plan', 'template.shift_and_gig_earnings',
  'template.contract_work_season', 'template.learning_notebook', 'template.case_file',
  'template.production_tracker', 'template.research_log', 'template.community_care_list',
  'template.group_trip_list', 'template.new_baby_log', 'template.moving_house',
  'template.after_a_death', 'template.hire_shop',
];

// The 97 part kinds the page can draw.
export const DRAWABLE_KINDS = Object.freeze([...KINDS]);

// All 277 shipped ids.
export const SHIPPED_IDS = Object.freeze([...KINDS, ...MODULES, ...TEMPLATES]);
